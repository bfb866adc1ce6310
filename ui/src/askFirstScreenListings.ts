// The entry imports this module first: the main window's first listings go out before the rest of
// the page's code (the view library, the texts, the views) is evaluated.
import { askEarlyListings } from "./lib/earlyListings";
import { pageKind } from "./lib/pageKind";

if (pageKind() === "main") askEarlyListings();
