import { useEffect, useState } from "preact/hooks";
import { appVersion } from "../shell/bridge";

/** The application's version: empty until it is answered, "dev" when it cannot be. */
export function useVersionText(): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let alive = true;
    appVersion().then(
      (v) => alive && setVersion(String(v)),
      () => alive && setVersion("dev"),
    );
    return () => {
      alive = false;
    };
  }, []);
  return version;
}
