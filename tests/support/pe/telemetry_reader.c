/* A telemetry companion: it reads the game's named shared memory, which only
   a program served by the game's own wineserver can open, writes what it
   found (or "none" when half a minute passes without it) to C:\telemetry-read.txt
   and runs on. */
#include "windows.h"

static void write_result(const char* text, DWORD size) {
  HANDLE file =
      CreateFileA("C:\\telemetry-read.tmp", GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, size, &written, 0);
  CloseHandle(file);
  MoveFileExA("C:\\telemetry-read.tmp", "C:\\telemetry-read.txt", MOVEFILE_REPLACE_EXISTING);
}

void mainCRTStartup(void) {
  /* As telemetry tools do, it waits for the sim to publish its memory. */
  for (int tries = 0; tries < 300; ++tries) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, 0, TELEMETRY_NAME);
    const char* view = mapping ? (const char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : 0;
    if (view && view[0]) {
      DWORD size = 0;
      while (size < 256 && view[size]) ++size;
      write_result(view, size);
      Sleep(600000);
      ExitProcess(0);
    }
    if (mapping) CloseHandle(mapping);
    Sleep(100);
  }
  write_result("none", 4);
  Sleep(600000);
  ExitProcess(0);
}
