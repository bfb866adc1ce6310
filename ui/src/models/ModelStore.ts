// Which models are on disk, and the downloads running now, as one view sees them.
import { useCallback, useEffect, useRef, useState } from "react";
import { callCore, type ModelStatus } from "../lib/core";
import { askListing } from "../lib/earlyListings";
import { errorMessage } from "../lib/errors";
import { useCoreEvent } from "../lib/useCoreEvent";

export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export interface ModelRow extends ModelStatus {
  progress?: DownloadProgress;
  /** Why this store's last download of the model failed, in the core's words; absent after a cancel. */
  failure?: string;
}

// What the core answers a download stopped by a cancel: the user's own choice, not a failure.
const CANCELLED = "Cancelled";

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
  const failures = useRef(new Map<string, string>());
  const mounted = useRef(true);
  // Listings are numbered as they are asked for; an answer older than the one shown is dropped.
  const listingsAsked = useRef(0);
  const listingShown = useRef(0);

  const refresh = useCallback(async () => {
    const listing = ++listingsAsked.current;
    let rows: ModelStatus[];
    try {
      rows = await askListing("list_models");
    } catch {
      // A failed listing keeps what the store had; a first one leaves it loading.
      return;
    }
    if (!mounted.current || listing < listingShown.current) return;
    listingShown.current = listing;
    setModels(
      rows.map((row) => {
        const shown: ModelRow = { ...row };
        const known = progress.current.get(row.model);
        if (known) shown.progress = known;
        const failure = failures.current.get(row.model);
        if (failure !== undefined && !row.downloaded && !row.downloading) shown.failure = failure;
        return shown;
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
      failures.current.delete(model);
      setModels((rows) =>
        rows.map((row) => (row.model === model ? { ...row, downloading: true, failure: undefined } : row)),
      );
      try {
        await callCore("download_model", { model });
      } catch (error) {
        const message = errorMessage(error).trim();
        if (message !== "" && message !== CANCELLED) failures.current.set(model, message);
        throw error;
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
