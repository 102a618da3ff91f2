// A marker before (PD_WEB_BOUND=begin) or after (end) the firmware's globals in the web
// build, where no linker script can gather them: the platform's start-up code restores
// what lies between the markers at a reset. Linked once on each side of the firmware's
// objects; scripts/web_link.sh checks the link map for it.
#define PD_WEB_JOIN2(a, b) a##b
#define PD_WEB_JOIN(a, b) PD_WEB_JOIN2(a, b)

extern "C" {
// One byte each, initialised or not as the globals they stand beside.
[[gnu::used]] char PD_WEB_JOIN(pd_web_data_, PD_WEB_BOUND)[1] = {1};
[[gnu::used]] char PD_WEB_JOIN(pd_web_bss_, PD_WEB_BOUND)[1];
}
