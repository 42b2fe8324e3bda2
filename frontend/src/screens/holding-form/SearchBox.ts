// Contract: the fund and ticker search of the add form, as an ARIA combobox. Typing (two
// characters or more) searches after a pause; ArrowDown/ArrowUp move through the results,
// Enter picks the highlighted one and never submits the form, Esc closes the list.
import { useEffect, useRef, useState } from "preact/hooks";
import { failureOf } from "../../api/client.ts";
import { endpoints } from "../../api/endpoints.ts";
import type { FundResult, TickerResult } from "../../api/types.ts";
import { html } from "../../components/html.ts";

export type SearchPick =
  | { kind: "fund"; fund: FundResult }
  | { kind: "ticker"; ticker: TickerResult };

interface Result {
  title: string;
  detail: string;
  pick: SearchPick;
}

const WAIT_MS = 250;

function resultsOf(type: string, answer: { results: Array<FundResult | TickerResult> }): Result[] {
  if (type === "mutual_fund") {
    return (answer.results as FundResult[]).map((fund) => ({
      title: fund.fund_class_name || fund.proj_abbr_name || fund.proj_id,
      detail: [fund.proj_name_th || fund.proj_name_en, fund.comp_name_th || fund.comp_name_en].filter(Boolean).join(" · "),
      pick: { kind: "fund", fund },
    }));
  }
  return (answer.results as TickerResult[]).map((ticker) => ({
    title: ticker.symbol,
    detail: [ticker.name, ticker.exchange].filter(Boolean).join(" · "),
    pick: { kind: "ticker", ticker },
  }));
}

export function SearchBox({ type, label, onPick }: { type: string; label: string; onPick: (pick: SearchPick) => void }) {
  const [text, setText] = useState("");
  const [results, setResults] = useState<Result[]>([]);
  const [active, setActive] = useState(-1);
  const [hint, setHint] = useState("");
  const serial = useRef(0);

  useEffect(() => {
    setResults([]);
    setActive(-1);
    const query = text.trim();
    if (query.length < 2) {
      setHint("");
      return;
    }
    const mine = ++serial.current;
    const timer = setTimeout(async () => {
      setHint("กำลังค้นหา…");
      try {
        const answer =
          type === "mutual_fund" ? await endpoints.fundSearch(query) : await endpoints.tickerSearch(query, type === "crypto");
        if (mine !== serial.current) return;
        const found = resultsOf(type, answer);
        setResults(found);
        setActive(found.length ? 0 : -1);
        const seeding = "seeding" in answer && answer.seeding;
        setHint(found.length ? `พบ ${found.length} รายการ ใช้ลูกศรขึ้นลงแล้วกด Enter เพื่อเลือก` : type === "mutual_fund"
          ? seeding ? "กำลังโหลดทะเบียนกองทุน ลองใหม่อีกครั้งในอีกสักครู่ หรือกรอกรหัสกองทุนเอง" : "ไม่พบกองทุน กรอกรหัสกองทุนและชนิดหน่วยลงทุนเองได้"
          : "ไม่พบผลลัพธ์ กรอกสัญลักษณ์เองได้ เช่น PTT.BK หรือ AAPL");
      } catch (error) {
        if (mine === serial.current) setHint(`ค้นหาไม่ได้: ${failureOf(error).message} กรอกเองได้`);
      }
    }, WAIT_MS);
    return () => clearTimeout(timer);
  }, [text, type]);

  const choose = (result: Result | undefined) => {
    if (!result) return;
    onPick(result.pick);
    setText("");
    setResults([]);
    setHint(`เลือก ${result.title} แล้ว`);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown" && results.length) {
      event.preventDefault();
      setActive((index) => (index + 1) % results.length);
    } else if (event.key === "ArrowUp" && results.length) {
      event.preventDefault();
      setActive((index) => (index - 1 + results.length) % results.length);
    } else if (event.key === "Enter") {
      // Enter here picks a result; it must not submit the whole form.
      event.preventDefault();
      choose(results[active]);
    } else if (event.key === "Escape" && results.length) {
      event.preventDefault();
      event.stopPropagation();
      setResults([]);
    }
  };

  const listId = "search-results";
  return html`<div class="field wide search-field" data-field="search">
    <label for="search-input">${label}</label>
    <input
      id="search-input"
      type="search"
      role="combobox"
      autocomplete="off"
      placeholder="พิมพ์อย่างน้อย 2 ตัวอักษร"
      aria-autocomplete="list"
      aria-expanded=${results.length ? "true" : "false"}
      aria-controls=${listId}
      aria-activedescendant=${active >= 0 && results.length ? `search-result-${active}` : undefined}
      aria-describedby="search-hint"
      value=${text}
      onInput=${(event: Event) => setText((event.target as HTMLInputElement).value)}
      onKeyDown=${onKeyDown}
    />
    <ul id=${listId} class="search-results" role="listbox" aria-label="ผลการค้นหา" hidden=${!results.length}>
      ${results.map(
        (result, index) => html`<li
          key=${index}
          id=${`search-result-${index}`}
          role="option"
          aria-selected=${index === active ? "true" : "false"}
          class=${index === active ? "active" : ""}
          onMouseDown=${(event: MouseEvent) => {
            event.preventDefault();
            choose(result);
          }}
        ><strong>${result.title}</strong> <span class="muted small">${result.detail}</span></li>`,
      )}
    </ul>
    <span id="search-hint" class="hint" aria-live="polite">${hint}</span>
  </div>`;
}
