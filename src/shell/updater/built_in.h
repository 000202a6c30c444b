#pragma once
// Whether this build updates itself. Built without the updater (as a
// distribution builds it), updates come with the system's packages: the tray
// offers no check and the page runs none (it is told so at start, see
// page/page_bridge.cpp). A header of its own, so that a build without the
// updater's library can still ask.
namespace tovrin::updater {

constexpr bool built_in() {
#ifdef TOVRIN_HAVE_UPDATER
  return true;
#else
  return false;
#endif
}

}  // namespace tovrin::updater
