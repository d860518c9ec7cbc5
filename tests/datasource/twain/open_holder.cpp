// Helper process: opens the data source once through DS_Entry, with the settings of the
// environment it inherits, prints the outcome and closes it again.
#include <cstdio>
#include <cstring>

#include "datasource/twain/ds_entry.h"
#include "datasource/twain/module_owner.h"
#include "datasource/twain/source_app.h"

int main() {
  using namespace twain;
  TW_IDENTITY host{};
  std::strcpy(host.ProductName, "Holder");
  TW_IDENTITY source{};
  std::strcpy(source.ProductName, "QuenScan M3");
  const TW_UINT16 rc = DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);
  TW_STATUS status{};
  const TW_UINT16 state = dunmere::DunmereModule::instance().app().session().state();
  DS_Entry(&host, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  std::printf("rc=%u cc=%u state=%u\n", rc, status.ConditionCode, state);
  std::fflush(stdout);
  DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  return 0;
}
