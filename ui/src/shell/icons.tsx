import type { ReactNode, SVGProps } from "react";

// Line icons on a 24 × 24 grid, stroked in the current text colour.
type IconProps = Omit<SVGProps<SVGSVGElement>, "children"> & { size?: number };

function makeIcon(name: string, shapes: ReactNode) {
  function Icon({ size = 18, ...rest }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.75}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...rest}
      >
        {shapes}
      </svg>
    );
  }
  Icon.displayName = name;
  return Icon;
}

export const IconEstimates = makeIcon(
  "IconEstimates",
  <>
    <path d="M7 3h7l5 5v12a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" />
    <path d="M14 3v5h5" />
    <path d="M9 12h6M9 16h6" />
  </>,
);

export const IconTemplates = makeIcon(
  "IconTemplates",
  <>
    <rect x="4" y="4" width="7" height="7" rx="1" />
    <rect x="13" y="4" width="7" height="7" rx="1" />
    <rect x="4" y="13" width="7" height="7" rx="1" />
    <rect x="13" y="13" width="7" height="7" rx="1" />
  </>,
);

export const IconCatalog = makeIcon(
  "IconCatalog",
  <>
    <path d="M5 4.5A1.5 1.5 0 0 1 6.5 3H19v15H6.5A1.5 1.5 0 0 0 5 19.5z" />
    <path d="M5 19.5A1.5 1.5 0 0 0 6.5 21H19v-3" />
    <path d="M9 7h6M9 10.5h4" />
  </>,
);

export const IconHelp = makeIcon(
  "IconHelp",
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.6 9.3a2.5 2.5 0 0 1 4.8.9c0 1.7-2.4 2.2-2.4 3.8" />
    <path d="M12 17.2h.01" />
  </>,
);

export const IconSettings = makeIcon(
  "IconSettings",
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2.8v2.4M12 18.8v2.4M2.8 12h2.4M18.8 12h2.4M5.5 5.5l1.7 1.7M16.8 16.8l1.7 1.7M5.5 18.5l1.7-1.7M16.8 7.2l1.7-1.7" />
    <circle cx="12" cy="12" r="6.2" />
  </>,
);

export const IconChevronLeft = makeIcon("IconChevronLeft", <path d="M15 5l-7 7 7 7" />);

export const IconChevronRight = makeIcon("IconChevronRight", <path d="M9 5l7 7-7 7" />);

export const IconFile = makeIcon(
  "IconFile",
  <>
    <path d="M7 3h6.5L18 7.5V20a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" />
    <path d="M13 3v5h5" />
  </>,
);

export const IconInsertSection = makeIcon(
  "IconInsertSection",
  <>
    <path d="M4 6h16" />
    <path d="M4 11h10M4 16h10" />
    <path d="M18 13v6M15 16h6" />
  </>,
);

export const IconPrint = makeIcon(
  "IconPrint",
  <>
    <path d="M7 8V3h10v5" />
    <rect x="3" y="8" width="18" height="8" rx="1.5" />
    <path d="M7 13h10v8H7z" />
  </>,
);

export const IconExport = makeIcon(
  "IconExport",
  <>
    <path d="M12 15V3M7.5 7.5 12 3l4.5 4.5" />
    <path d="M5 13v6a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-6" />
  </>,
);

export const IconBold = makeIcon("IconBold", <path d="M7 4h6a4 4 0 0 1 0 8H7zM7 12h7a4 4 0 0 1 0 8H7z" />);

export const IconItalic = makeIcon("IconItalic", <path d="M10 4h8M6 20h8M14.5 4l-5 16" />);

export const IconAlignLeft = makeIcon("IconAlignLeft", <path d="M4 6h16M4 10h10M4 14h16M4 18h10" />);

export const IconAlignCenter = makeIcon("IconAlignCenter", <path d="M4 6h16M7 10h10M4 14h16M7 18h10" />);

export const IconAlignRight = makeIcon("IconAlignRight", <path d="M4 6h16M10 10h10M4 14h16M10 18h10" />);

export const IconUndo = makeIcon(
  "IconUndo",
  <>
    <path d="M8 5 4 9l4 4" />
    <path d="M4 9h10a6 6 0 0 1 0 12h-3" />
  </>,
);

export const IconRedo = makeIcon(
  "IconRedo",
  <>
    <path d="m16 5 4 4-4 4" />
    <path d="M20 9H10a6 6 0 0 0 0 12h3" />
  </>,
);

export const IconEditInCatalog = makeIcon(
  "IconEditInCatalog",
  <>
    <path d="M4 4.5A1.5 1.5 0 0 1 5.5 3H15v8" />
    <path d="M4 4.5v14A1.5 1.5 0 0 0 5.5 20H10" />
    <path d="m17.5 12.5 3 3-6 6h-3v-3z" />
  </>,
);
