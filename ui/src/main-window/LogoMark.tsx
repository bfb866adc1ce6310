/** The product's mark, drawn like the favicon. */
export function LogoMark({ size = 14 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" aria-hidden focusable="false">
      <rect width="16" height="16" rx="3.5" fill="#F5A623" />
      <g fill="none" stroke="#0A0B0D" strokeLinecap="round">
        <path d="M 2 4.5 Q 3 3.6, 4 4.5 T 6 4.5 T 8 4.5 T 10 4.5 T 12 4.5 T 14 4.5" strokeWidth="0.9" />
        <path d="M 2 8 Q 4 6.6, 6 8 T 10 8 T 14 8" strokeWidth="1.1" />
        <path d="M 2 11.5 Q 3 10.6, 4 11.5 T 6 11.5 T 8 11.5 T 10 11.5 T 12 11.5 T 14 11.5" strokeWidth="0.9" />
      </g>
      <circle cx="8" cy="8" r="1.5" fill="#F5A623" stroke="#0A0B0D" strokeWidth="0.9" />
      <circle cx="8" cy="8" r="0.4" fill="#0A0B0D" />
    </svg>
  );
}
