import { invokeCommand } from "../../shell/bridge";

/** Opens a folder or file with the system's default handler, or with the named program. */
export function openPath(path: string, withProgram?: string): Promise<unknown> {
  const args: Record<string, unknown> = { path };
  if (withProgram !== undefined) args.with = withProgram;
  return invokeCommand("plugin:opener|open_path", args);
}
