/* A sim as telemetry tools meet one: it publishes named shared memory and
   runs until it is ended. */
#include "windows.h"

void mainCRTStartup(void) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, 0, PAGE_READWRITE, 0, 4096, TELEMETRY_NAME);
  char* view = mapping ? (char*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4096) : 0;
  if (!view) ExitProcess(1);
  const char* text = TELEMETRY_TEXT;
  for (int i = 0; text[i]; ++i) view[i] = text[i];
  Sleep(600000);
  ExitProcess(0);
}
