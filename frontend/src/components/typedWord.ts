// Contract: a typed confirmation counts only when it is the word itself; spaces around it
// (a slip of the thumb) are forgiven, anything else is not.
export function typedMatches(typed: string, word: string): boolean {
  return typed.trim() === word;
}
