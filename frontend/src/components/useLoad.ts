// A read that a panel starts when it appears: its data, its failure (see api/errors.ts) and
// a reload. An answer that arrives after the panel is gone, or after a newer reload, is dropped.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { failureOf } from "../api/client.ts";
import type { Failure } from "../api/errors.ts";

export interface Loaded<T> {
  data: T | null;
  failure: Failure | null;
  loading: boolean;
  reload: () => void;
}

export function useLoad<T>(read: () => Promise<T>, deps: unknown[] = []): Loaded<T> {
  const [data, setData] = useState<T | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [loading, setLoading] = useState(true);
  const serial = useRef(0);

  const reload = useCallback(() => {
    const mine = ++serial.current;
    setLoading(true);
    read().then(
      (value) => {
        if (mine !== serial.current) return;
        setData(value);
        setFailure(null);
        setLoading(false);
      },
      (error: unknown) => {
        if (mine !== serial.current) return;
        setFailure(failureOf(error));
        setLoading(false);
      },
    );
  }, deps);

  useEffect(() => {
    reload();
    return () => {
      serial.current += 1;
    };
  }, [reload]);

  return { data, failure, loading, reload };
}
