// What the page's animations use: value and keyframe animations, exit animations and hover/tap
// gestures. No layout animations or dragging, so the smaller of the two bundles does.
import { domAnimation } from "motion/react";

export default domAnimation;
