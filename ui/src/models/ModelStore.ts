// Which models are on disk, and the downloads running now, as one view sees them.
import { useCallback, useEffect, useRef, useState } from "react";
import { callCore, type ModelStatus } from "../lib/core";
import { useCoreEvent } from "../lib/useCoreEvent";

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export interface ModelRow extends ModelStatus {
  progress?: DownloadProgress;
}

export interface ModelStore {
  models: ModelRow[];
  loading: boolean;
  refresh: () => Promise<void>;
  download: (model: string) => Promise<void>;
  remove: (model: string) => Promise<void>;
  cancel: (model: string) => Promise<void>;
}

export function useModelStore(): ModelStore {
  const [models, setModels] = useState<ModelRow[]>([]);
  const [loading, setLoading] = useState(true);
  // The latest progress per model, kept apart so that a new listing keeps a running download's figures.
  const progress = useRef(new Map<string, DownloadProgress>());
  const mounted = useRef(true);
  // Listings are numbered as they are asked for; an answer older than the one shown is dropped.
  const listingsAsked = useRef(0);
  const listingShown = useRef(0);

  const refresh = useCallback(async () => {
    const listing = ++listingsAsked.current;
    let rows: ModelStatus[];
    try {
      rows = await callCore("list_models");
    } catch {
      // A failed listing keeps what the store had; a first one leaves it loading.
      return;
    }
    if (!mounted.current || listing < listingShown.current) return;
    listingShown.current = listing;
    setModels(
      rows.map((row) => {
        const known = progress.current.get(row.model);
        return known ? { ...row, progress: known } : { ...row };
      }),
    );
    setLoading(false);
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  useCoreEvent("model:progress", ({ payload }) => {
    if (payload.done) {
      progress.current.delete(payload.model);
      void refresh();
      return;
    }
    const figures = { downloaded: payload.downloaded, total: payload.total };
    progress.current.set(payload.model, figures);
    setModels((rows) =>
      rows.map((row) => (row.model === payload.model ? { ...row, downloading: true, progress: figures } : row)),
    );
  });

  const download = useCallback(
    async (model: string) => {
      setModels((rows) => rows.map((row) => (row.model === model ? { ...row, downloading: true } : row)));
      try {
        await callCore("download_model", { model });
      } finally {
        progress.current.delete(model);
        await refresh();
      }
    },
    [refresh],
  );

  const remove = useCallback(
    async (model: string) => {
      await callCore("delete_model", { model });
      await refresh();
    },
    [refresh],
  );

  const cancel = useCallback(
    async (model: string) => {
      try {
        await callCore("cancel_model_download", { model });
      } catch {
        // the download may have ended already ("Not downloading: ...")
      }
      progress.current.delete(model);
      await refresh();
    },
    [refresh],
  );

  return { models, loading, refresh, download, remove, cancel };
}
