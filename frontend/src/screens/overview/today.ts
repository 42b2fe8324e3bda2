// The Today panel's words for a signed day count, and how urgent an event looks.

// "อีก 3 วัน", "วันนี้", "เลย 2 วัน".
export function daysText(days: number): string {
  if (days > 0) return `อีก ${days} วัน`;
  if (days === 0) return "วันนี้";
  return `เลย ${-days} วัน`;
}

// Overdue events are red, those within three days amber, later ones plain.
export function eventTone(days: number): "overdue" | "due" | "ok" {
  if (days < 0) return "overdue";
  return days <= 3 ? "due" : "ok";
}
