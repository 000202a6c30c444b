// Placeholder until the command client is built; record types the views share.
export interface Game {
  id: number;
  name: string;
  exe_name: string;
  exe_path: string | null;
  icon: string;
  color: string;
  detect_method: string;
  poll_interval: number;
  auto_launch: boolean;
  quick_launch: boolean;
  sort_order: number;
}

export interface Companion {
  id: number;
  name: string;
  exe_path: string;
  icon: string;
  args: string;
  working_dir: string;
}
