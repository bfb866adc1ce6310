import { describe, expect, it } from "vitest";
import { joinClassNames } from "./classNames";

describe("joinClassNames", () => {
  it.each([
    [["transition-colors duration-fast", "duration-base"], "transition-colors duration-base"],
    [["duration-base", "duration-200"], "duration-200"],
    [["duration-300", "duration-fast"], "duration-fast"],
    [["bg-surface hover:bg-hover", "bg-accent-soft"], "hover:bg-hover bg-accent-soft"],
    [["text-[13px] text-text-primary", "text-accent"], "text-[13px] text-accent"],
    [["border border-border-subtle", "border-border-strong"], "border border-border-strong"],
    [["rounded-md", "rounded-xl"], "rounded-xl"],
    [["font-sans", "font-mono"], "font-mono"],
    [["ease-out", "ease-in-out"], "ease-in-out"],
  ])("%j -> %s", (parts, joined) => {
    expect(joinClassNames(...parts)).toBe(joined);
  });

  it("drops false, empty and switched-off entries of strings, lists and maps", () => {
    expect(joinClassNames("a", ["b", { c: true, d: false }], null, false, "", undefined)).toBe("a b c");
  });
});
