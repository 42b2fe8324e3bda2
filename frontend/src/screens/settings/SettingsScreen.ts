// Settings and backup: the backup key, the stored backups (run, export, download, restore),
// the backup folder and retention, the data reset, the display choices (theme, hidden
// amounts, era of dates), and the program's version with the update check.
import { endpoints } from "../../api/endpoints.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { InputField, useForm } from "../../components/Fields.ts";
import { collect } from "../../components/formValues.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useSubmit } from "../../components/submit.ts";
import { toast } from "../../components/Toasts.ts";
import { useLoad } from "../../components/useLoad.ts";
import type { AppSettings } from "../../api/types.ts";
import { preferences, setPreference, type ThemeChoice } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { UpdatePanel } from "../about/UpdatePanel.ts";
import { BackupPanel } from "../backup/BackupPanel.ts";
import { KeyPanel } from "../backup/KeyPanel.ts";
import { ResetPanel } from "../backup/ResetPanel.ts";
import { backupsChanged } from "../backup/revision.ts";

function BackupForm({ settings }: { settings: AppSettings }) {
  const form = useForm({ backup_dir: settings.backup_dir ?? "", backup_retention_days: String(settings.backup_retention_days ?? "") });
  const submit = useSubmit(form, () => ["backup_dir", "backup_retention_days"]);
  const save = () => {
    const { body, errors } = collect(form.values, { backup_dir: "text", backup_retention_days: "integer" });
    // An empty folder means the default one, which the server takes as "".
    body.backup_dir = body.backup_dir ?? "";
    return submit.run(errors, async () => {
      const saved = await endpoints.saveSettings(body);
      form.setMany({ backup_dir: saved.backup_dir ?? "", backup_retention_days: String(saved.backup_retention_days ?? "") });
      toast("บันทึกการตั้งค่าแล้ว");
      backupsChanged();
    });
  };
  return html`<form novalidate class="form-grid settings" data-testid="settings-form" onSubmit=${(event: Event) => { event.preventDefault(); void save(); }}>
    <${InputField} form=${form} name="backup_dir" label="โฟลเดอร์สำรองข้อมูล" placeholder="เช่น ~/Documents/Nuvra"
      hint="พิมพ์ที่อยู่โฟลเดอร์ที่มีอยู่แล้ว เว้นว่างเพื่อใช้โฟลเดอร์เริ่มต้น" />
    <${InputField} form=${form} name="backup_retention_days" label="เก็บไฟล์สำรองไว้ (วัน)" kind="number" hint="1–365" />
    <div class="wide"><${FailureNotice} failure=${submit.failure} /></div>
    <div class="form-actions"><button type="submit" disabled=${submit.busy}>บันทึกการตั้งค่า</button></div>
  </form>`;
}

function Choice<T extends string>({ name, label, value, options, onChange }: {
  name: string; label: string; value: T; options: Array<[T, string]>; onChange: (value: T) => void;
}) {
  return html`<fieldset class="choice">
    <legend>${label}</legend>
    ${options.map(([option, text]) => html`<label key=${option}>
      <input type="radio" name=${name} value=${option} checked=${value === option} onChange=${() => onChange(option)} /> ${text}
    </label>`)}
  </fieldset>`;
}

export function SettingsScreen() {
  const loaded = useLoad(() => endpoints.settings());
  const prefs = useStore(preferences);
  return html`<div class="screen" data-screen="settings">
    <${KeyPanel} />
    <${BackupPanel} />
    <section class="panel" aria-labelledby="backup-title">
      <h2 id="backup-title">ตั้งค่าการสำรองข้อมูล</h2>
      <${FailureNotice} failure=${loaded.failure} prefix="โหลดการตั้งค่าไม่ได้: " />
      ${loaded.data ? html`<${BackupForm} settings=${loaded.data} />` : loaded.loading ? html`<${SkeletonLines} />` : null}
    </section>
    <${ResetPanel} />
    <section class="panel" aria-labelledby="display-title">
      <h2 id="display-title">การแสดงผล</h2>
      <div class="choices">
        <${Choice} name="theme" label="ธีม" value=${prefs.theme} onChange=${(value: ThemeChoice) => setPreference("theme", value)}
          options=${[["system", "ตามระบบ"], ["light", "สว่าง"], ["dark", "มืด"]]} />
        <${Choice} name="era" label="ปีของวันที่" value=${prefs.era} onChange=${(value: "ce" | "be") => setPreference("era", value)}
          options=${[["ce", "ค.ศ. (2026)"], ["be", "พ.ศ. (2569)"]]} />
        <${Choice} name="hide_amounts" label="จำนวนเงิน" value=${prefs.hideAmounts ? "hide" : "show"}
          onChange=${(value: string) => setPreference("hideAmounts", value === "hide")}
          options=${[["show", "แสดง"], ["hide", "ซ่อน"]]} />
      </div>
    </section>
    <${UpdatePanel} />
  </div>`;
}
