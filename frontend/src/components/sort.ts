// Contract: pure, stable sorting of table rows. Missing values (null, undefined, NaN) go
// last in both directions, so "largest first" never starts with the unpriced rows. Text is
// compared in Thai collation with numbers inside text in numeric order.

export type SortDirection = "asc" | "desc";
export type SortValue = string | number | boolean | null | undefined;

const collator = new Intl.Collator("th", { numeric: true, sensitivity: "base" });

function missing(value: SortValue): boolean {
  return value === null || value === undefined || (typeof value === "number" && Number.isNaN(value)) || value === "";
}

export function compareValues(a: SortValue, b: SortValue): number {
  if (typeof a === "string" && typeof b === "string") return collator.compare(a, b);
  if (typeof a === "boolean" || typeof b === "boolean") return Number(a) - Number(b);
  if (typeof a === "number" && typeof b === "number") return a < b ? -1 : a > b ? 1 : 0;
  return collator.compare(String(a), String(b));
}

export function sortRows<T>(rows: readonly T[], value: (row: T) => SortValue, direction: SortDirection): T[] {
  const sign = direction === "asc" ? 1 : -1;
  return rows
    .map((row, index) => ({ row, index, key: value(row) }))
    .sort((left, right) => {
      const leftMissing = missing(left.key);
      const rightMissing = missing(right.key);
      if (leftMissing || rightMissing) {
        if (leftMissing && rightMissing) return left.index - right.index;
        return leftMissing ? 1 : -1;
      }
      return sign * compareValues(left.key, right.key) || left.index - right.index;
    })
    .map((entry) => entry.row);
}

// Clicking a column: a new column starts in its natural direction, the same column flips.
export function nextSort(
  current: { key: string; direction: SortDirection } | null,
  key: string,
  natural: SortDirection,
): { key: string; direction: SortDirection } {
  if (!current || current.key !== key) return { key, direction: natural };
  return { key, direction: current.direction === "asc" ? "desc" : "asc" };
}
