// The fifteen line icons the page uses. Each takes size (px), strokeWidth and
// className; one without a label, role or title of its own is hidden from
// assistive technology. The framework's "animate-spin" class turns it.
export {
  ArrowLeft,
  ArrowRight,
  Check,
  Clock,
  Download,
  FolderOpen,
  GripVertical,
  Minus,
  Play,
  Plus,
  Power,
  RefreshCw,
  Settings,
  Square,
  X,
} from "lucide-preact";
export type { LucideIcon as IconComponent, LucideProps as IconProps } from "lucide-preact";

/** The stroke the page draws its small line icons with. */
export const lineStroke = 1.75;
