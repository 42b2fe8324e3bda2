// What can be done to one holding, from its table row or its detail dialog.
import { endpoints } from "../../api/endpoints.ts";
import { failureOf } from "../../api/client.ts";
import type { HoldingView } from "../../api/types.ts";
import { confirmAction } from "../../components/ConfirmDialog.ts";
import type { RowAction } from "../../components/RowMenu.ts";
import { toast } from "../../components/Toasts.ts";
import { closeDialog, showDialog } from "../../shell/dialogs.ts";
import { loadPortfolio } from "../../state/portfolio.ts";

export async function deleteHolding(holding: HoldingView): Promise<void> {
  const yes = await confirmAction(
    "ลบสินทรัพย์",
    `ลบ “${holding.display_name}” (${holding.symbol}) พร้อมรายการซื้อขายทั้งหมดของรายการนี้ ย้อนกลับไม่ได้`,
    { confirmLabel: "ลบ", typed: holding.symbol },
  );
  if (!yes) return;
  try {
    await endpoints.deleteHolding(holding.id);
    closeDialog();
    toast(`ลบ ${holding.display_name} แล้ว`);
    await loadPortfolio();
  } catch (error) {
    const failure = failureOf(error);
    toast(`ลบไม่สำเร็จ: ${failure.message}`, "error", failure.detail);
  }
}

export function holdingActions(holding: HoldingView): RowAction[] {
  return [
    { label: "รายละเอียด", run: () => showDialog({ kind: "detail", holding }) },
    { label: "ซื้อเพิ่ม", run: () => showDialog({ kind: "trade", holding, side: "buy" }) },
    { label: "ขาย", run: () => showDialog({ kind: "trade", holding, side: "sell" }) },
    { label: "สลับ", run: () => showDialog({ kind: "swap", holding }) },
    { label: "แก้ไข", run: () => showDialog({ kind: "holding", holding }) },
    { label: "ลบ", run: () => void deleteHolding(holding), danger: true },
  ];
}
