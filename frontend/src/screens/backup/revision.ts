// Contract: one counter the backup panels reload on, bumped after anything that changes the
// key, the stored backups or the backup settings.
import { Store } from "../../state/store.ts";

export const backupRevision = new Store(0);

export function backupsChanged(): void {
  backupRevision.update((value) => value + 1);
}
