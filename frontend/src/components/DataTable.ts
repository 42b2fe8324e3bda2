// Contract: the table every list uses. Columns sort by their `value` (clicking a header, or
// Enter on it; missing values last, see sort.ts), the header stays in view while the body
// scrolls, and a row's actions sit in one RowMenu named for the row.
import type { ComponentChildren } from "preact";
import { useMemo, useState } from "preact/hooks";
import { html } from "./html.ts";
import { RowMenu, type RowAction } from "./RowMenu.ts";
import { nextSort, sortRows, type SortDirection, type SortValue } from "./sort.ts";

export interface Column<T> {
  key: string;
  label: string;
  render: (row: T) => ComponentChildren;
  value?: (row: T) => SortValue;
  numeric?: boolean;
  // The first click sorts numbers largest first, text A to Z.
  natural?: SortDirection;
  className?: string;
}

interface TableProps<T> {
  label: string;
  columns: Column<T>[];
  rows: readonly T[];
  rowKey: (row: T) => string | number;
  rowName: (row: T) => string;
  actions?: (row: T) => RowAction[];
  initialSort?: { key: string; direction: SortDirection };
  empty?: ComponentChildren;
  rowClass?: (row: T) => string;
  testId?: string;
}

const DIRECTION_NAMES: Record<SortDirection, "ascending" | "descending"> = { asc: "ascending", desc: "descending" };

export function DataTable<T>(props: TableProps<T>) {
  const { label, columns, rows, rowKey, rowName, actions, empty, rowClass, testId } = props;
  const [sort, setSort] = useState(props.initialSort ?? null);
  const sorted = useMemo(() => {
    const column = sort ? columns.find((candidate) => candidate.key === sort.key) : undefined;
    if (!sort || !column?.value) return rows;
    return sortRows(rows, column.value, sort.direction);
  }, [rows, sort, columns]);

  if (!rows.length && empty) return html`<div class="empty">${empty}</div>`;

  return html`<div class="table-scroll" data-testid=${testId}>
    <table aria-label=${label}>
      <thead>
        <tr>
          ${columns.map((column) => {
            const active = sort?.key === column.key;
            const className = `${column.numeric ? "num" : ""} ${column.className ?? ""}`;
            if (!column.value) return html`<th key=${column.key} scope="col" class=${className}>${column.label}</th>`;
            return html`<th key=${column.key} scope="col" class=${className}
              aria-sort=${active && sort ? DIRECTION_NAMES[sort.direction] : "none"}>
              <button type="button" class="sort-button" data-sort=${column.key}
                onClick=${() => setSort(nextSort(sort, column.key, column.natural ?? (column.numeric ? "desc" : "asc")))}>
                ${column.label}<span class="sort-mark" aria-hidden="true">${active ? (sort?.direction === "asc" ? "▲" : "▼") : "↕"}</span>
              </button>
            </th>`;
          })}
          ${actions ? html`<th scope="col" class="actions-col"><span class="visually-hidden">การทำงาน</span></th>` : null}
        </tr>
      </thead>
      <tbody>
        ${sorted.map(
          (row) => html`<tr key=${rowKey(row)} class=${rowClass?.(row) ?? ""} data-row=${String(rowKey(row))}>
            ${columns.map((column) => html`<td key=${column.key} class=${`${column.numeric ? "num" : ""} ${column.className ?? ""}`}>${column.render(row)}</td>`)}
            ${actions ? html`<td class="actions-col"><${RowMenu} name=${rowName(row)} actions=${actions(row)} /></td>` : null}
          </tr>`,
        )}
      </tbody>
    </table>
  </div>`;
}
