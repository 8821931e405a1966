// Context help of the menu items: F1 over a highlighted item turns the next
// command into a request for its topic.
#include "core/frame.h"

namespace {

struct ctxHelp {
    unsigned menuId;
    unsigned helpId;
};

const ctxHelp helpList[] = {
    // File
    {116, 109}, {101, 100}, {102, 101}, {103, 102}, {104, 103}, {105, 104}, {106, 110}, {107, 111},
    {108, 107}, {109, 108}, {110, 108}, {111, 108}, {112, 108},
    // Edit
    {121, 203}, {122, 202}, {123, 201}, {124, 200},
    // Window
    {141, 300}, {142, 301}, {143, 302}, {144, 303}, {145, 303}, {146, 303},
    // Intensity and conversion commands
    {161, 400}, {162, 401}, {163, 402}, {164, 403}, {165, 404}, {166, 405}, {167, 406}, {168, 407},
    {169, 408}, {170, 409}, {171, 410}, {211, 411}, {212, 412}, {213, 413}, {214, 414}, {215, 415},
    {216, 416},
    // Own algorithms
    {51683, 417}, {51684, 418}, {51686, 419}, {51685, 420}, {51687, 421}, {51688, 422}, {51689, 423},
    {51706, 439}, {51698, 424}, {51691, 425}, {51695, 426}, {51693, 427}, {51694, 428}, {51697, 429},
    {51696, 430}, {51692, 431}, {51690, 432}, {51699, 433}, {51700, 434}, {51702, 435}, {51701, 436},
    {51703, 437},
    // Filters and geometry
    {181, 500}, {182, 501}, {183, 502}, {184, 503}, {185, 504}, {186, 505}, {187, 506}, {188, 507},
    {189, 508}, {190, 509}, {191, 510}, {195, 514}, {196, 515}, {192, 511}, {193, 512}, {194, 513},
    // PasteSpecial
    {201, 600}, {202, 601}, {203, 602}, {204, 603}, {205, 604}, {206, 605}, {207, 606},
};
static_assert(sizeof helpList / sizeof helpList[0] == 85, "85 help entries");

}  // namespace

void DoCmdHelp(HWND hWnd, int id) {
    HelpFlag = 0;
    for (const ctxHelp& h : helpList) {
        if (h.menuId == (unsigned)id) {
            WinHelp(hWnd, szHelpFileName, HELP_CONTEXT, h.helpId);
            return;
        }
    }
    error_handler(hWnd, ERR_NO_HELP);
}
