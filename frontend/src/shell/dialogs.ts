// Contract: which holding dialog is open, shared so any screen (a table row, the detail
// dialog, the header) can open one. One at a time: opening another replaces it.
import type { HoldingView } from "../api/types.ts";
import { Store } from "../state/store.ts";

export type OpenDialog =
  | { kind: "holding"; holding: HoldingView | null }
  | { kind: "trade"; holding: HoldingView; side: "buy" | "sell" }
  | { kind: "swap"; holding: HoldingView }
  | { kind: "detail"; holding: HoldingView }
  | null;

export const openDialog = new Store<OpenDialog>(null);

export function showDialog(dialog: OpenDialog): void {
  openDialog.set(dialog);
}

export function closeDialog(): void {
  openDialog.set(null);
}
