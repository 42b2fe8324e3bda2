// Sector exposure: the portfolio and its equities by sector, every holding with its label and
// where the label came from (the user's own label can be set and removed here), a fund's
// look-through of its five largest positions, and the funds' fees with their yearly drag.
import { analysis, type SectorHolding } from "../../../api/analysis.ts";
import { failureOf } from "../../../api/client.ts";
import { Amount } from "../../../components/Amount.ts";
import { DataTable, type Column } from "../../../components/DataTable.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { SkeletonLines } from "../../../components/Skeleton.ts";
import { toast } from "../../../components/Toasts.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { assetTypeLabel } from "../../../format/labels.ts";
import { baht, decimal, share } from "../../../format/numbers.ts";
import { useState } from "preact/hooks";

const SOURCE_LABELS: Record<string, string> = {
  override: "กำหนดเอง",
  special_etf: "ตาราง ETF",
  lookthrough: "จากสัดส่วนกองทุน",
  thai_mf_default: "ตารางกองทุนไทย",
  yahoo_finance: "Yahoo Finance",
  fallback: "ตามประเภทสินทรัพย์",
};

const SECTOR_LIMIT = 100;

function reportFailure(error: unknown) {
  const failure = failureOf(error);
  toast(failure.message, "error", failure.detail);
}

function SectorEditor({ holding, onDone }: { holding: SectorHolding; onDone: (changed: boolean) => void }) {
  const [text, setText] = useState(holding.source === "override" ? holding.sector : "");
  const [busy, setBusy] = useState(false);
  const save = (event: Event) => {
    event.preventDefault();
    setBusy(true);
    analysis.setSector(holding.holding_id, text).then(
      () => { toast(`ตั้งกลุ่มของ ${holding.symbol} แล้ว`); onDone(true); },
      (error: unknown) => { setBusy(false); reportFailure(error); },
    );
  };
  const id = `sector-edit-${holding.holding_id}`;
  return html`<form class="inline-form" onSubmit=${save} data-testid="sector-editor">
    <label for=${id} class="visually-hidden">กลุ่มอุตสาหกรรมของ ${holding.symbol}</label>
    <input id=${id} type="text" value=${text} maxlength=${SECTOR_LIMIT} autocomplete="off"
      onInput=${(event: Event) => setText((event.target as HTMLInputElement).value)} />
    <button type="submit" disabled=${busy || !text.trim()}>บันทึก</button>
    <button type="button" class="secondary" onClick=${() => onDone(false)}>ยกเลิก</button>
  </form>`;
}

function LookThroughPanel({ funds }: { funds: SectorHolding[] }) {
  const [chosen, setChosen] = useState<number | null>(funds[0]?.holding_id ?? null);
  const load = useLoad(() => (chosen === null ? Promise.resolve(null) : analysis.lookThrough(chosen)), [chosen]);
  const look = load.data;
  if (!funds.length) return null;
  return html`<section class="panel" aria-labelledby="lookthrough-title" data-testid="lookthrough">
    <div class="panel-head">
      <h2 id="lookthrough-title">ดูไส้ในกองทุน (5 อันดับแรก)</h2>
      <label class="small">กองทุน
        <select value=${chosen ?? ""} onChange=${(event: Event) => setChosen(Number((event.target as HTMLSelectElement).value))}>
          ${funds.map((fund) => html`<option key=${fund.holding_id} value=${fund.holding_id}>${fund.symbol}</option>`)}
        </select>
      </label>
    </div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดข้อมูลกองทุนไม่ได้: " />
    ${load.loading && !look ? html`<${SkeletonLines} lines=${4} />` : null}
    ${look && !look.available ? html`<p class="empty">ยังไม่มีข้อมูล 5 อันดับแรกของกองทุนนี้</p>` : null}
    ${look?.available
      ? html`<p class="muted small">5 อันดับแรกรวม ${share(look.top5_covered_pct)} ของกองทุน · ไม่ทราบกลุ่ม ${share(look.unknown_pct_of_top5)}</p>
          <ul class="plain-list">${look.sectors.map((row) => html`<li key=${row.sector}>${row.sector} <span class="num">${share(row.pct_of_top5)}</span></li>`)}</ul>
          <ul class="plain-list small muted">${(look.details ?? []).map((row, index) => html`<li key=${index}>${row.name} · ${share(row.ratio_pct)} · ${row.sector ?? "ไม่ทราบกลุ่ม"}</li>`)}</ul>`
      : null}
  </section>`;
}

function FeesPanel() {
  const load = useLoad(() => analysis.fundFees(), []);
  const fees = load.data;
  return html`<section class="panel" aria-labelledby="fees-title" data-testid="fund-fees">
    <div class="panel-head">
      <h2 id="fees-title">ค่าธรรมเนียมกองทุน</h2>
      ${fees ? html`<span class="muted small">มีข้อมูล ${fees.funds_with_ter_data} จาก ${fees.funds_total} กองทุน</span>` : null}
    </div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดค่าธรรมเนียมไม่ได้: " />
    ${load.loading && !fees ? html`<${SkeletonLines} lines=${4} />` : null}
    ${fees
      ? html`<div class="figure-pairs">
            <span>ค่าใช้จ่ายเฉลี่ยถ่วงน้ำหนัก (TER)</span><strong data-testid="weighted-ter">${fees.weighted_ter_pct === null ? "–" : `${decimal(fees.weighted_ter_pct, 3)}%`}</strong>
            <span>ค่าธรรมเนียมต่อปี</span><strong><${Amount} text=${baht(fees.annual_fee_drag_thb)} /></strong>
            <span>10 ปี (ไม่คิดทบต้น)</span><strong><${Amount} text=${baht(fees.ten_year_drag_thb)} /></strong>
          </div>
          <${DataTable} label="ค่าธรรมเนียมรายกองทุน" rows=${fees.per_fund} rowKey=${(row: { symbol: string }) => row.symbol}
            rowName=${(row: { symbol: string }) => row.symbol} empty="ยังไม่มีกองทุนรวมในพอร์ต"
            columns=${[
              { key: "symbol", label: "กองทุน", render: (row: { symbol: string }) => row.symbol },
              { key: "mv", label: "มูลค่า", numeric: true, render: (row: { mv_thb: number }) => html`<${Amount} text=${baht(row.mv_thb)} />` },
              { key: "ter", label: "TER", numeric: true, render: (row: { ter_pct: number | null }) => (row.ter_pct === null ? "–" : `${decimal(row.ter_pct, 2)}%`) },
              { key: "fee", label: "ต่อปี", numeric: true, render: (row: { annual_fee_thb: number | null }) => html`<${Amount} text=${baht(row.annual_fee_thb)} />` },
            ]} />`
      : null}
  </section>`;
}

export function SectorsTab() {
  const [version, setVersion] = useState(0);
  const [editing, setEditing] = useState<number | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const load = useLoad(() => analysis.sectors(), [version]);
  const data = load.data;
  const reload = () => setVersion((value) => value + 1);
  const refresh = () => {
    setRefreshing(true);
    analysis.refreshSectors().then(
      (result) => { setRefreshing(false); toast(`อัปเดตกลุ่มแล้ว ${result.refreshed} รายการ (ข้าม ${result.skipped})`); reload(); },
      (error: unknown) => { setRefreshing(false); reportFailure(error); },
    );
  };
  const clear = (holding: SectorHolding) =>
    analysis.clearSector(holding.holding_id).then(() => { toast(`ใช้กลุ่มอัตโนมัติของ ${holding.symbol} แล้ว`); reload(); }, reportFailure);

  const columns: Column<SectorHolding>[] = [
    { key: "symbol", label: "สินทรัพย์", value: (row) => row.symbol, render: (row) => html`<span>${row.symbol}</span> <span class="muted small">${assetTypeLabel(row.asset_type)}</span>` },
    { key: "sector", label: "กลุ่ม", value: (row) => row.sector,
      render: (row) => (editing === row.holding_id
        ? html`<${SectorEditor} holding=${row} onDone=${(changed: boolean) => { setEditing(null); if (changed) reload(); }} />`
        : html`<span data-testid="sector-label">${row.sector}</span>`) },
    { key: "source", label: "ที่มา", value: (row) => row.source, render: (row) => html`<span class="muted small">${SOURCE_LABELS[row.source] ?? row.source}</span>` },
    { key: "mv", label: "มูลค่า", numeric: true, value: (row) => row.mv_thb, render: (row) => html`<${Amount} text=${baht(row.mv_thb)} />` },
    { key: "pct", label: "% พอร์ต", numeric: true, value: (row) => row.pct_portfolio, render: (row) => share(row.pct_portfolio, 2) },
  ];
  return html`<div data-testid="sectors-tab">
    <${FailureNotice} failure=${load.failure} prefix="โหลดกลุ่มอุตสาหกรรมไม่ได้: " />
    ${load.loading && !data ? html`<${SkeletonLines} lines=${8} />` : null}
    ${data
      ? html`${data.concentration_warning
            ? html`<p class="notice warn" data-testid="sector-warning">หุ้นและกองทุนกระจุกในกลุ่ม ${data.top_equity_sector} เกิน 30% ของส่วนหุ้น</p>`
            : null}
          <div class="columns even">
            <section class="panel" aria-labelledby="by-sector-title">
              <div class="panel-head"><h2 id="by-sector-title">ทั้งพอร์ต</h2><span class="muted small"><${Amount} text=${baht(data.total_thb)} /></span></div>
              <ul class="share-bars" data-testid="by-sector">${data.by_sector.map((row) => html`<li key=${row.sector}>
                <span>${row.sector}</span><span class="bar-track"><span class="bar-fill" style=${`width: ${row.pct_portfolio}%`}></span></span>
                <span class="num">${share(row.pct_portfolio)}</span></li>`)}</ul>
            </section>
            <section class="panel" aria-labelledby="by-equity-title">
              <div class="panel-head"><h2 id="by-equity-title">เฉพาะหุ้นและกองทุน</h2><span class="muted small"><${Amount} text=${baht(data.equity_total_thb)} /></span></div>
              ${data.by_sector_equity.length
                ? html`<ul class="share-bars" data-testid="by-sector-equity">${data.by_sector_equity.map((row) => html`<li key=${row.sector}>
                    <span>${row.sector}</span><span class="bar-track"><span class="bar-fill" style=${`width: ${row.pct_equity}%`}></span></span>
                    <span class="num">${share(row.pct_equity)}</span></li>`)}</ul>`
                : html`<p class="empty">ยังไม่มีหุ้นหรือกองทุนในพอร์ต</p>`}
            </section>
          </div>
          <section class="panel" aria-labelledby="sector-holdings-title">
            <div class="panel-head"><h2 id="sector-holdings-title">กลุ่มของแต่ละสินทรัพย์</h2>
              <button type="button" class="secondary" disabled=${refreshing} onClick=${refresh} data-testid="sectors-refresh">อัปเดตกลุ่มจาก Yahoo Finance</button></div>
            <${DataTable} label="กลุ่มของแต่ละสินทรัพย์" rows=${data.holdings} rowKey=${(row: SectorHolding) => row.holding_id}
              rowName=${(row: SectorHolding) => row.symbol} columns=${columns} testId="sector-holdings" empty="ยังไม่มีสินทรัพย์ในพอร์ต"
              actions=${(row: SectorHolding) => [
                { label: "ตั้งกลุ่มเอง", run: () => setEditing(row.holding_id) },
                ...(row.source === "override" ? [{ label: "ใช้กลุ่มอัตโนมัติ", run: () => void clear(row) }] : []),
              ]} />
          </section>
          <div class="columns even">
            <${LookThroughPanel} funds=${data.holdings.filter((row) => row.asset_type === "mutual_fund")} />
            <${FeesPanel} />
          </div>`
      : null}
  </div>`;
}
