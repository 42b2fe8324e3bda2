import assert from "node:assert/strict";
import { test } from "node:test";
import { compareValues, nextSort, sortRows, type SortValue } from "../../../frontend/src/components/sort.ts";

interface Row {
  name: string;
  value: number | null;
}

const rows: Row[] = [
  { name: "ข", value: 300 },
  { name: "ก", value: null },
  { name: "ค", value: 100 },
  { name: "ง", value: 300 },
  { name: "จ", value: Number.NaN },
];

test("missing values go last whichever way the column sorts", () => {
  assert.deepEqual(sortRows(rows, (row) => row.value, "desc").map((row) => row.name), ["ข", "ง", "ค", "ก", "จ"]);
  assert.deepEqual(sortRows(rows, (row) => row.value, "asc").map((row) => row.name), ["ค", "ข", "ง", "ก", "จ"]);
});

test("equal keys keep their order (a stable sort) in both directions", () => {
  const equal = sortRows(rows, (row) => row.value, "desc").filter((row) => row.value === 300);
  assert.deepEqual(equal.map((row) => row.name), ["ข", "ง"]);
  const ascending = sortRows(rows, (row) => row.value, "asc").filter((row) => row.value === 300);
  assert.deepEqual(ascending.map((row) => row.name), ["ข", "ง"]);
});

test("text sorts in Thai order with numbers inside text in numeric order", () => {
  const names = ["กองทุน 10", "กองทุน 2", "หุ้น", "ทอง", "Apple", "apple"];
  const sorted = sortRows(names, (name) => name, "asc");
  assert.ok(sorted.indexOf("กองทุน 2") < sorted.indexOf("กองทุน 10"), "2 before 10");
  assert.ok(sorted.indexOf("ทอง") < sorted.indexOf("หุ้น"), "ท before ห");
  const cases: Array<[SortValue, SortValue, number]> = [
    [2, 10, -1],
    [10, 2, 1],
    ["a", "A", 0],
    [false, true, -1],
  ];
  for (const [a, b, sign] of cases) assert.equal(Math.sign(compareValues(a, b)), sign, `${a} vs ${b}`);
});

test("sorting never changes the rows it was given", () => {
  const copy = [...rows];
  sortRows(rows, (row) => row.name, "desc");
  assert.deepEqual(rows, copy);
});

test("a new column starts in its natural direction; the same column flips", () => {
  assert.deepEqual(nextSort(null, "value", "desc"), { key: "value", direction: "desc" });
  assert.deepEqual(nextSort({ key: "value", direction: "desc" }, "value", "desc"), { key: "value", direction: "asc" });
  assert.deepEqual(nextSort({ key: "value", direction: "asc" }, "value", "desc"), { key: "value", direction: "desc" });
  assert.deepEqual(nextSort({ key: "value", direction: "asc" }, "name", "asc"), { key: "name", direction: "asc" });
});
