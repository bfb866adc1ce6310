// One stored transcript: read, search, correct texts and times, name speakers, copy and export it.
// The parent owns the segments and speakers; every change hands it a new array.
import { Pencil, Plus } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useEffectEvent,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
} from "react";
import { Button } from "../components/Button";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import type { Segment, Speaker } from "../lib/core";
import { errorText } from "../lib/errors";
import { writeClipboardText } from "../lib/host";
import * as library from "../library/transcriptCommands";
import { ExportBar } from "../export/ExportBar";
import { ExportModal } from "../export/ExportModalLoader";
import { useTranscriptExport } from "../export/useTranscriptExport";
import { applyOrRollBack, withoutSpeaker, withoutStart, withSpeaker, withText, withTiming } from "./edits";
import { SearchControl } from "./SearchControl";
import { SegmentList, type RowActions, type SegmentListHandle } from "./SegmentList";
import { SpeakerChip } from "./SpeakerChip";
import { countWords, findMatches, lastEndMs, totalWords, transcriptText, wrapIndex } from "./text";
import { formatClock, parseSignedOffset, shiftSegments } from "./time";
import { TimestampTools } from "./TimestampTools";
import { useEditorPlayback } from "../playback/useEditorPlayback";
import { MediaArea } from "../playback/MediaArea";

export interface TranscriptEditorProps {
  transcriptId: string;
  fileName: string;
  filePath: string;
  segments: Segment[];
  speakers: Speaker[];
  sourceType?: string;
  onSegmentsChange: (segments: Segment[]) => void;
  onSpeakersChange: (speakers: Speaker[]) => void;
  onRename: (fileName: string) => void;
}

const BAD_OFFSET = "Enter a valid offset like 00:00:02.500 or 2.5";

// Drawn again only when its own props change, not with every change of the Workspace around it.
export const TranscriptEditor = memo(function TranscriptEditor(props: TranscriptEditorProps) {
  const { transcriptId, fileName, filePath, segments, speakers, onSegmentsChange, onSpeakersChange } = props;
  const isVoiceNote = props.sourceType === "microphone";
  const { t } = useLocale();

  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [activeMatch, setActiveMatch] = useState(0);
  const [assigning, setAssigning] = useState<number | null>(null);
  const [renamingSpeaker, setRenamingSpeaker] = useState<number | null>(null);
  const [renamingTitle, setRenamingTitle] = useState(false);
  const [titleDraft, setTitleDraft] = useState(fileName);
  const [toolsOpen, setToolsOpen] = useState(false);
  const [offsetText, setOffsetText] = useState("");
  const [toolsPath, setToolsPath] = useState(filePath);
  // A title rename in flight: Enter and the blur after it send one rename, not two.
  const titleSending = useRef(false);
  // The lists on screen now. A row that goes away mid-edit saves into these, and an answer that
  // comes late applies to these, not to the lists of the render its change began in: edits made
  // meanwhile (or a rollback) have replaced them since. The editor's own changes move them at once.
  const shownSegments = useRef(segments);
  const shownSpeakers = useRef(speakers);
  useLayoutEffect(() => {
    shownSegments.current = segments;
    shownSpeakers.current = speakers;
  }, [segments, speakers]);
  const changeSegments = (next: Segment[]) => {
    shownSegments.current = next;
    onSegmentsChange(next);
  };
  const changeSpeakers = (next: Speaker[]) => {
    shownSpeakers.current = next;
    onSpeakersChange(next);
  };
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<SegmentListHandle>(null);
  // Next and Previous glide to their hit; a typed key jumps, so that typing never waits on a scroll.
  const glideToMatch = useRef(false);

  // Another transcript in the same editor: its timestamp tools start closed and empty.
  if (toolsPath !== filePath) {
    setToolsPath(filePath);
    setToolsOpen(false);
    setOffsetText("");
  }

  const matches = useMemo(() => findMatches(segments, query), [segments, query]);
  const matchSet = useMemo(() => new Set(matches), [matches]);
  const active = activeMatch < matches.length ? activeMatch : 0;
  const activeMatchIdx = matches.length > 0 ? matches[active]! : -1;
  const scrollToRow = useCallback((idx: number) => list.current?.scrollToRow(idx, true), []);
  const playback = useEditorPlayback({ filePath, fileName, segments, isVoiceNote, scrollToRow });

  useEffect(() => {
    if (activeMatchIdx < 0) return;
    list.current?.scrollToRow(activeMatchIdx, glideToMatch.current);
    glideToMatch.current = false;
  }, [activeMatchIdx]);

  const openSearch = () => {
    setSearchOpen(true);
    requestAnimationFrame(() => searchField.current?.focus());
  };
  const closeSearch = () => {
    setSearchOpen(false);
    setQuery("");
  };
  const step = (direction: 1 | -1) => {
    if (matches.length === 0) return;
    glideToMatch.current = true;
    setActiveMatch(wrapIndex(active, direction, matches.length));
  };

  const copyAll = async () => {
    const text = transcriptText(segments, speakers);
    try {
      await writeClipboardText(text);
    } catch (error) {
      console.error("[editor] copy all", error);
      return;
    }
    showToast("success", t("transcript.copiedWords", { count: countWords(text) }));
  };

  const onDocumentKey = useEffectEvent((event: KeyboardEvent) => {
    const command = event.metaKey || event.ctrlKey;
    const key = event.key.toLowerCase();
    if (command && event.shiftKey && key === "c") {
      event.preventDefault();
      void copyAll();
    } else if (command && key === "f") {
      event.preventDefault();
      openSearch();
    } else if (command && key === "g") {
      if (matches.length === 0) return;
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === "Escape") {
      // While the export dialog is open, Escape is the dialog's alone.
      if (exporter.dialogFormat !== null) return;
      if (searchOpen) closeSearch();
      if (assigning !== null) setAssigning(null);
    }
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onDocumentKey(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);

  // Text, deletion and speaker choice are sent without waiting: the change stays on screen.
  const sendQuietly = (what: string, send: () => Promise<void>) => {
    if (!transcriptId) return;
    send().catch((error: unknown) => console.error(`[editor] ${what}`, error));
  };

  const editText = (idx: number, text: string) => {
    changeSegments(withText(shownSegments.current, idx, text));
    sendQuietly("update_segment_text", () => library.updateSegmentText(transcriptId, idx, text));
  };
  const assignSpeaker = (idx: number, speakerId: number | null) => {
    changeSegments(withSpeaker(shownSegments.current, idx, speakerId));
    sendQuietly("assign_segment_speaker", () => library.assignSegmentSpeaker(transcriptId, idx, speakerId));
  };
  const deleteSegment = (startMs: number) => {
    changeSegments(withoutStart(shownSegments.current, startMs));
    sendQuietly("delete_segment", () => library.deleteSegment(transcriptId, startMs));
  };
  const editTiming = async (idx: number, startMs: number, endMs: number) => {
    if (idx >= segments.length) return;
    const outcome = await applyOrRollBack(segments, withTiming(segments, idx, startMs, endMs), changeSegments, () =>
      transcriptId ? library.updateSegmentTiming(transcriptId, idx, startMs, endMs) : Promise.resolve(),
    );
    if (!outcome.ok) showToast("error", errorText(t, outcome.error));
  };

  const shiftBy = async (offsetMs: number) => {
    const outcome = await applyOrRollBack(segments, shiftSegments(segments, offsetMs), changeSegments, () =>
      library.shiftTranscriptTimestamps(transcriptId, offsetMs),
    );
    if (outcome.ok) {
      setOffsetText("");
      setToolsOpen(false);
    } else {
      showToast("error", errorText(t, outcome.error));
    }
  };
  const applyShift = () => {
    if (!transcriptId) return;
    const offset = parseSignedOffset(offsetText);
    if (offset === null) {
      showToast("error", BAD_OFFSET);
      return;
    }
    void shiftBy(offset);
  };
  const startAtZero = () => {
    if (!transcriptId || segments.length === 0) return;
    const offset = -segments[0]!.startMs;
    if (offset === 0) {
      setToolsOpen(false);
      return;
    }
    void shiftBy(offset);
  };

  const addSpeaker = async () => {
    if (!transcriptId) return;
    try {
      const created = await library.createSpeaker(transcriptId, `Speaker ${speakers.length + 1}`);
      changeSpeakers([...shownSpeakers.current, created]);
      setRenamingSpeaker(created.id);
    } catch (error) {
      console.error("[editor] create_speaker", error);
    }
  };
  const renameSpeaker = async (speakerId: number, typed: string) => {
    setRenamingSpeaker(null);
    const name = typed.trim();
    if (!transcriptId || name === "") return;
    try {
      await library.renameSpeaker(transcriptId, speakerId, name);
      changeSpeakers(shownSpeakers.current.map((entry) => (entry.id === speakerId ? { ...entry, name } : entry)));
    } catch (error) {
      console.error("[editor] rename_speaker", error);
    }
  };
  const deleteSpeaker = async (speakerId: number) => {
    if (!transcriptId) return;
    try {
      await library.deleteSpeaker(transcriptId, speakerId);
    } catch (error) {
      console.error("[editor] delete_speaker", error);
      return;
    }
    changeSpeakers(shownSpeakers.current.filter((entry) => entry.id !== speakerId));
    changeSegments(withoutSpeaker(shownSegments.current, speakerId));
    setAssigning((now) => (now === speakerId ? null : now));
    setRenamingSpeaker((now) => (now === speakerId ? null : now));
  };

  const startTitleRename = () => {
    setTitleDraft(fileName);
    setRenamingTitle(true);
  };
  const saveTitle = async () => {
    if (!transcriptId || !isVoiceNote || !renamingTitle || titleSending.current) return;
    const name = titleDraft.trim();
    if (name === "" || name === fileName) {
      setTitleDraft(fileName);
      setRenamingTitle(false);
      return;
    }
    titleSending.current = true;
    try {
      await library.renameTranscript(transcriptId, name);
      props.onRename(name);
      setRenamingTitle(false);
    } catch (error) {
      showToast("error", t("notes.renameFailed", { message: errorText(t, error) }));
    } finally {
      titleSending.current = false;
    }
  };
  // A title field removed with the editor gets no blur: a changed draft is saved as a blur would.
  const saveTitleOnLeave = useEffectEvent(() => void saveTitle());
  useEffect(() => () => saveTitleOnLeave(), []);
  const onTitleKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") void saveTitle();
    if (event.key === "Escape") {
      event.stopPropagation();
      setTitleDraft(fileName);
      setRenamingTitle(false);
    }
  };

  // The rows hold one set of callbacks for the editor's life; each call reaches the current state.
  const current = useRef({ editText, assignSpeaker, deleteSegment, editTiming, assigning, playback });
  useLayoutEffect(() => {
    current.current = { editText, assignSpeaker, deleteSegment, editTiming, assigning, playback };
  });
  const rowActions = useMemo<RowActions>(
    () => ({
      play: (idx, startMs, endMs) => current.current.playback.playSegment(idx, startMs, endMs),
      clickAssign: (idx) => {
        const { assigning: speakerId } = current.current;
        if (speakerId !== null) current.current.assignSpeaker(idx, speakerId);
      },
      seek: (startMs) => current.current.playback.seekTo(startMs),
      edit: (idx, text) => current.current.editText(idx, text),
      editTiming: (idx, startMs, endMs) => void current.current.editTiming(idx, startMs, endMs),
      remove: (startMs) => current.current.deleteSegment(startMs),
      pickSpeaker: (idx, speakerId) => current.current.assignSpeaker(idx, speakerId),
    }),
    [],
  );

  const exporter = useTranscriptExport({ transcriptId, fileName, isVoiceNote });
  const assignedSpeaker = speakers.find((entry) => entry.id === assigning);

  return (
    <section data-testid="transcript-view" data-transcript-id={transcriptId} className="flex min-h-0 flex-1 flex-col">
      <header className="flex h-[3.5rem] shrink-0 items-center justify-between gap-4 border-b border-border-hairline px-6">
        <div className="min-w-0">
          {renamingTitle ? (
            <input
              data-testid="title-field"
              autoFocus
              onFocus={(event) => event.target.select()}
              className="w-full max-w-[380px] rounded border border-border-subtle bg-transparent px-1 text-[15px]"
              placeholder={t("notes.renamePlaceholder")}
              value={titleDraft}
              onChange={(event) => setTitleDraft(event.target.value)}
              onKeyDown={onTitleKey}
              onBlur={() => void saveTitle()}
            />
          ) : (
            <div className="flex items-center gap-1">
              <h1 data-testid="transcript-title" className="truncate text-[15px] font-medium text-text-primary">
                {fileName}
              </h1>
              {isVoiceNote && (
                <button type="button" aria-label={t("notes.rename")} title={t("notes.rename")} onClick={startTitleRename}>
                  <Pencil size={12} />
                </button>
              )}
            </div>
          )}
          <p data-testid="transcript-stats" className="text-[11px] text-text-tertiary">
            {totalWords(segments)} words · {formatClock(lastEndMs(segments))}
          </p>
        </div>
        <div className="flex items-center gap-2">
          <SearchControl
            open={searchOpen}
            query={query}
            activeIndex={active}
            matchCount={matches.length}
            fieldRef={searchField}
            onOpen={openSearch}
            onClose={closeSearch}
            onQuery={(next) => {
              setQuery(next);
              setActiveMatch(0);
            }}
            onStep={step}
          />
          {!isVoiceNote && (
            <TimestampTools
              open={toolsOpen}
              offsetText={offsetText}
              onToggle={() => setToolsOpen((open) => !open)}
              onClose={() => setToolsOpen(false)}
              onOffsetText={setOffsetText}
              onApply={applyShift}
              onStartAtZero={startAtZero}
            />
          )}
        </div>
      </header>
      {!isVoiceNote && (
        <div data-testid="speakers-bar" className="flex flex-wrap items-center gap-2 px-6 py-2 text-[12px] text-text-tertiary">
          <span>{t("speakers.label")}</span>
          {speakers.map((entry) => (
            <SpeakerChip
              key={entry.id}
              speaker={entry}
              active={assigning === entry.id}
              editing={renamingSpeaker === entry.id}
              onActivate={() => setAssigning((now) => (now === entry.id ? null : entry.id))}
              onStartRename={() => setRenamingSpeaker(entry.id)}
              onCommitRename={(name) => void renameSpeaker(entry.id, name)}
              onCancelRename={() => setRenamingSpeaker(null)}
              onDelete={() => void deleteSpeaker(entry.id)}
            />
          ))}
          <button
            type="button"
            onClick={() => void addSpeaker()}
            className="focus-ring inline-flex h-[1.5rem] items-center gap-1 rounded-full border border-border-subtle px-2"
          >
            <Plus size={10} /> {t("speakers.add")}
          </button>
          {assignedSpeaker && (
            <>
              <span data-testid="assign-hint">
                {t("speakers.assignHint")} {assignedSpeaker.name}
              </span>
              <button
                type="button"
                onClick={() => setAssigning(null)}
                className="focus-ring inline-flex h-[1.5rem] items-center rounded-full border border-border-subtle px-2"
              >
                {t("speakers.exitAssign")}
              </button>
            </>
          )}
        </div>
      )}
      <MediaArea playback={playback} segments={segments} />
      {segments.length === 0 ? (
        <p className="px-6 py-4 text-text-tertiary">{t("transcript.empty")}</p>
      ) : (
        <SegmentList
          handle={list}
          segments={segments}
          speakers={speakers}
          isVoiceNote={isVoiceNote}
          inAssignMode={assigning !== null}
          playingIdx={playback.playingIdx}
          useFullTrackPlayback={playback.fullTrack}
          isVideoTranscript={playback.videoMode}
          query={query}
          matches={matchSet}
          activeMatchIdx={activeMatchIdx}
          activeRow={playback.activeRow}
          actions={rowActions}
          onUserScroll={playback.onUserScroll}
        />
      )}
      <footer className="flex h-[2.75rem] shrink-0 items-center justify-between border-t border-border-hairline px-6">
        <Button size="sm" variant="primary" onClick={() => void copyAll()}>
          {t("transcript.copyAll")}
        </Button>
        <ExportBar enabled={transcriptId !== ""} isVoiceNote={isVoiceNote} onExport={exporter.requestExport} />
      </footer>
      <ExportModal
        format={exporter.dialogFormat}
        filePath={isVoiceNote ? null : filePath || null}
        onClose={exporter.closeDialog}
        onConfirm={exporter.confirmDialog}
      />
    </section>
  );
});
