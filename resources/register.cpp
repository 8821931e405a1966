// Start-up registration of the resources with the layers below them.
#include "resources/resources.h"

void RegisterKorvaneResources() {
    static const KvResourceTable table = {FindDialogTemplate, FindStringResource, FindMenuResource,
                                             FindAccelResource};
    kv_register_resources(&table);
    int count = 0;
    const CommandRow* rows = KorvaneCommandRows(&count);
    RegisterCommandTable(rows, count);
}
