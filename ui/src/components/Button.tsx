import { forwardRef, type ButtonHTMLAttributes } from "react";
import { joinClassNames } from "../lib/classNames";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

const variantClasses: Record<ButtonVariant, string> = {
  primary:
    "bg-accent-medium border-accent-border text-accent hover:bg-[rgb(245_166_35/0.22)]",
  secondary:
    "bg-transparent border-border-subtle text-text-primary hover:bg-hover hover:border-border-strong",
  ghost: "bg-transparent border-transparent text-text-secondary hover:bg-hover",
  danger:
    "bg-transparent border-border-subtle text-danger hover:bg-hover hover:border-border-strong",
};

const sizeClasses: Record<ButtonSize, string> = {
  sm: "h-[1.5rem] text-[0.75rem] leading-[1rem] px-[0.5rem] gap-[0.375rem]",
  md: "h-[2rem] text-[13px] px-[0.75rem] gap-[0.5rem]",
  lg: "h-[2.5rem] text-[0.875rem] leading-[1.25rem] px-[1rem] gap-[0.5rem]",
};

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", className, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      className={joinClassNames(
        "focus-ring inline-flex items-center justify-center rounded-md border font-medium",
        "transition-colors duration-fast ease-out active:scale-[0.98]",
        "disabled:opacity-40 disabled:cursor-not-allowed disabled:active:scale-100",
        variantClasses[variant],
        sizeClasses[size],
        className,
      )}
      {...rest}
    />
  );
});
