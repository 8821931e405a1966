// The list of every dialog template of the program.
#include "resources/dialogs.h"
#include "resources/resources.h"

// Templates defined in the family files.
extern const DLGRES kDlgParamTemplates[];  // 400, 401, 402, 404, 418
extern const int kDlgParamTemplateCount;
extern const DLGRES kDlgEdgeTemplates[];  // 427, 428, 429, 430
extern const int kDlgEdgeTemplateCount;
extern const DLGRES kDlgCannyTemplates[];  // 431
extern const int kDlgCannyTemplateCount;
extern const DLGRES kDlgMiscTemplates[];  // 407, 419
extern const int kDlgMiscTemplateCount;
extern const DLGRES kDlgShellTemplates[];  // 411, 425
extern const int kDlgShellTemplateCount;
extern const DLGRES kDlgPrintTemplates[];  // 408, 409
extern const int kDlgPrintTemplateCount;

// Walks the family lists in the order of the table and returns a pointer to the first template
// with the wanted id, so an id used twice would yield the earlier one. The pointer refers to
// static data and must not be freed.
const DLGRES* FindDialogTemplate(int id) {
    struct List {
        const DLGRES* items;
        // A pointer, because the counts are defined in other source files and their values are not
        // known when this one is compiled; their addresses are constant.
        const int* count;
    };
    static const List lists[] = {
        {kDlgParamTemplates, &kDlgParamTemplateCount},
        {kDlgEdgeTemplates, &kDlgEdgeTemplateCount},
        {kDlgCannyTemplates, &kDlgCannyTemplateCount},
        {kDlgMiscTemplates, &kDlgMiscTemplateCount},
        {kDlgShellTemplates, &kDlgShellTemplateCount},
        {kDlgPrintTemplates, &kDlgPrintTemplateCount},
    };
    for (const List& l : lists)
        for (int i = 0; i < *l.count; ++i)
            if (l.items[i].id == id) return &l.items[i];
    // No family has the id, for example 403.
    return nullptr;
}
