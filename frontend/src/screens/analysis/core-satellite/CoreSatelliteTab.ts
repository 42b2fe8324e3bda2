// The core-satellite split against its 75/25 target, each holding's bucket with where it
// came from, and the per-holding override (set or back to the automatic rule).
import { taxAlerts, type BucketName, type BucketRow, type CoreSatelliteSplit } from "../../../api/taxAlerts.ts";
import { Amount } from "../../../components/Amount.ts";
import { DataTable, type Column } from "../../../components/DataTable.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { toast } from "../../../components/Toasts.ts";
import { useLoad, type Loaded } from "../../../components/useLoad.ts";
import { baht, share } from "../../../format/numbers.ts";

const BUCKET_LABELS: Record<BucketName, string> = { core: "Core", satellite: "Satellite" };

const columns: Column<BucketRow>[] = [
  { key: "name", label: "สินทรัพย์", render: (row) => row.display_name || row.symbol, value: (row) => row.display_name || row.symbol },
  { key: "bucket", label: "กลุ่ม", value: (row) => row.bucket, render: (row) => html`<span data-testid=${`bucket-${row.holding_id}`}>${BUCKET_LABELS[row.bucket]}</span>
      <span class="muted small">${row.bucket_source === "manual_override" ? " · กำหนดเอง" : " · อัตโนมัติ"}</span>` },
  { key: "mv", label: "มูลค่า", numeric: true, render: (row) => html`<${Amount} text=${baht(row.mv_thb)} />`, value: (row) => row.mv_thb },
  { key: "pct", label: "สัดส่วน", numeric: true, render: (row) => share(row.pct_portfolio, 2), value: (row) => row.pct_portfolio },
];

function SplitBar({ split }: { split: CoreSatelliteSplit }) {
  const core = split.core.pct_portfolio;
  return html`<div class="split" data-testid="core-satellite-bar">
    <div class="split-row"><span>ปัจจุบัน</span>
      <div class="split-track" role="img" aria-label=${`Core ${share(core, 1)} Satellite ${share(split.satellite.pct_portfolio, 1)}`}>
        <div class="split-core" style=${`width:${Math.max(0, Math.min(100, core))}%`}></div></div>
      <span data-testid="core-pct">Core ${share(core, 1)} · Satellite ${share(split.satellite.pct_portfolio, 1)}</span></div>
    <div class="split-row"><span>เป้าหมาย</span>
      <div class="split-track" role="img" aria-label=${`เป้าหมาย Core ${split.target_core_pct}% Satellite ${split.target_satellite_pct}%`}>
        <div class="split-core" style=${`width:${split.target_core_pct}%`}></div></div>
      <span>Core ${share(split.target_core_pct, 0)} · Satellite ${share(split.target_satellite_pct, 0)}</span></div>
  </div>`;
}

async function change(loaded: Loaded<unknown>, work: () => Promise<unknown>, message: string): Promise<void> {
  await work();
  toast(message);
  loaded.reload();
}

export function CoreSatelliteTab() {
  const split = useLoad(() => taxAlerts.coreSatellite());
  const data = split.data;
  const rows = data ? [...data.core.rows, ...data.satellite.rows] : [];
  return html`<section class="panel" aria-labelledby="core-satellite-title" data-testid="core-satellite-panel">
    <div class="panel-head"><h2 id="core-satellite-title">Core-Satellite</h2>
      ${data ? html`<span class="muted small">มูลค่ารวม <${Amount} text=${baht(data.total_thb)} /></span>` : null}</div>
    <${FailureNotice} failure=${split.failure} prefix="โหลดข้อมูลไม่ได้: " />
    ${data ? html`<${SplitBar} split=${data} />
      <${DataTable} label="กลุ่มของแต่ละสินทรัพย์" testId="core-satellite-table" columns=${columns} rows=${rows}
        rowKey=${(row: BucketRow) => row.holding_id} rowName=${(row: BucketRow) => row.display_name || row.symbol} empty="ยังไม่มีสินทรัพย์"
        actions=${(row: BucketRow) => [
          ...(["core", "satellite"] as const).filter((bucket) => !(row.bucket === bucket && row.bucket_source === "manual_override"))
            .map((bucket) => ({ label: `จัดเป็น ${BUCKET_LABELS[bucket]}`, run: () => void change(split, () => taxAlerts.setBucket(row.holding_id, bucket), `จัดเป็น ${BUCKET_LABELS[bucket]} แล้ว`) })),
          ...(row.bucket_source === "manual_override"
            ? [{ label: "ใช้การจัดกลุ่มอัตโนมัติ", run: () => void change(split, () => taxAlerts.clearBucket(row.holding_id), "กลับไปใช้การจัดกลุ่มอัตโนมัติแล้ว") }]
            : []),
        ]} />` : null}
  </section>`;
}
