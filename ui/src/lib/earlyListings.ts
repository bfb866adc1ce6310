// The main window's first screen shows the recent transcripts and needs the models on disk. Both
// listings are asked for before the page's other code is evaluated, so the core answers while the
// page sets itself up rather than after the first screen's first commit. Each answer goes to the
// first store that lists that command while the first screen is set up; a listing after that asks
// the core again, as the library or the models may have changed meanwhile.
import { invoke } from "./bridge";
import type { CoreCommands } from "./core";

// Listings take no arguments.
export type EarlyListing = "list_transcripts" | "list_models";

const EARLY_LISTINGS: readonly EarlyListing[] = ["list_transcripts", "list_models"];

const asked = new Map<EarlyListing, Promise<unknown>>();

/** Asks the core for the first screen's listings. */
export function askEarlyListings(): void {
  for (const command of EARLY_LISTINGS) {
    const answer = invoke(command);
    // A failure reaches the store that takes the answer; one nobody takes is not an error.
    answer.catch(() => undefined);
    asked.set(command, answer);
  }
}

/** Ends the first screen's set-up: later listings ask the core. */
export function dropEarlyListings(): void {
  asked.clear();
}

/** The early answer to `command` if it is still unclaimed, else a new listing. */
export function askListing<K extends EarlyListing>(command: K): Promise<CoreCommands[K]["result"]> {
  const early = asked.get(command) as Promise<CoreCommands[K]["result"]> | undefined;
  asked.delete(command);
  return early ?? invoke<CoreCommands[K]["result"]>(command);
}
