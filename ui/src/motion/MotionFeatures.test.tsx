import { act, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { TranscribingPanel } from "../workspace/TranscribingPanel";
import { MotionFeatures } from "./MotionFeatures";
import motionFeatures from "./motionFeatures";

function panel() {
  return <TranscribingPanel fileName="talk.wav" model="tiny" language="auto" percent={10} startedAt={Date.now()} onCancel={() => {}} />;
}

// Each render gets its own animation features here, not the tests' usual ones.
const alone = ({ children }: { children: ReactNode }) => <>{children}</>;

describe("animation features", () => {
  it("a chunk that fails to load leaves the panels shown, without animation", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const load = vi.fn(() => Promise.reject(new Error("Failed to fetch dynamically imported module")));
    render(<MotionFeatures features={load}>{panel()}</MotionFeatures>, { wrapper: alone });
    await waitFor(() => expect(error).toHaveBeenCalledWith("[motion] animations unavailable:", expect.any(Error)));
    expect(screen.getByTestId("transcribing-panel").style.opacity).not.toBe("0");
    error.mockRestore();
  });

  it("a panel shown while the chunk loads shows at once; one shown after it arrives enters animated", async () => {
    let arrive!: () => void;
    const load = () => new Promise<typeof motionFeatures>((resolve) => (arrive = () => resolve(motionFeatures)));
    const { rerender } = render(<MotionFeatures features={load}>{panel()}</MotionFeatures>, { wrapper: alone });
    expect(screen.getByTestId("transcribing-panel").style.opacity).not.toBe("0");
    rerender(<MotionFeatures features={load}>{null}</MotionFeatures>);
    await act(async () => arrive());
    rerender(<MotionFeatures features={load}>{panel()}</MotionFeatures>);
    expect(screen.getByTestId("transcribing-panel").style.opacity).toBe("0");
  });
});
