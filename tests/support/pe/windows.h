/* The few kernel32 functions the test programs call, declared by hand:
   they are built without a Windows SDK, against an import library made
   from kernel32.def. */
#pragma once
typedef void* HANDLE;
typedef unsigned long DWORD;
typedef int BOOL;
#define WINAPI __stdcall
#define INVALID_HANDLE_VALUE ((HANDLE)(long long)-1)
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x02
#define FILE_MAP_READ 0x04
#define GENERIC_WRITE 0x40000000
#define CREATE_ALWAYS 2
#define FILE_ATTRIBUTE_NORMAL 0x80
#define MOVEFILE_REPLACE_EXISTING 1
__declspec(dllimport) BOOL WINAPI CloseHandle(HANDLE);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
__declspec(dllimport) HANDLE WINAPI CreateFileMappingA(HANDLE, void*, DWORD, DWORD, DWORD, const char*);
__declspec(dllimport) void WINAPI ExitProcess(unsigned);
__declspec(dllimport) void* WINAPI MapViewOfFile(HANDLE, DWORD, DWORD, DWORD, unsigned long long);
__declspec(dllimport) BOOL WINAPI MoveFileExA(const char*, const char*, DWORD);
__declspec(dllimport) HANDLE WINAPI OpenFileMappingA(DWORD, BOOL, const char*);
__declspec(dllimport) void WINAPI Sleep(DWORD);
__declspec(dllimport) BOOL WINAPI WriteFile(HANDLE, const void*, DWORD, DWORD*, void*);

/* The named memory a sim publishes its telemetry in, and what it writes there. */
#define TELEMETRY_NAME "Local\\TovrinTelemetry"
#define TELEMETRY_TEXT "telemetry from the game"
