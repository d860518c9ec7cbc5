// How the tool reaches the data source. Either it loads the source itself and plays the source
// manager's part (assigns the identities, receives the source's notices through its own
// DSM_Entry), or it goes through an installed source manager such as Windows' "twain_32.dll",
// which finds, loads and opens the source, and whose notices arrive as window events.
#pragma once

#include <memory>
#include <string>

#include "common/twain.h"

namespace quenscan {

enum class OpenResult {
  Opened,
  SourceRefused,   // MSG_OPENDS failed: the condition code says why
  SourceNotFound,  // the source manager lists no such source
  ManagerFailed    // the source manager did not open
};

class SourceConnection {
 public:
  virtual ~SourceConnection() = default;

  // Opens the source. On failure `error` says why and, for a refused source, `condition` holds
  // the source's condition code.
  virtual OpenResult open(std::string& error, twain::TW_UINT16& condition) = 0;
  // A triplet for the open source.
  virtual twain::TW_UINT16 call(twain::TW_UINT32 dg, twain::TW_UINT16 dat, twain::TW_UINT16 msg,
                                void* data) = 0;
  // Waits up to timeoutMs for the source's notice after MSG_ENABLEDS: MSG_XFERREADY,
  // MSG_CLOSEDSREQ, or MSG_NULL when none came.
  virtual twain::TW_UINT16 waitForNotice(unsigned timeoutMs) = 0;
  // Closes the source (and the manager); safe to call when open failed.
  virtual void close() = 0;

  // The condition code of the last failure, through DAT_STATUS.
  twain::TW_UINT16 conditionCode();
};

// The tool loads `sourcePath` and calls its DS_Entry. nullptr with a message when the file is
// not a data source.
std::unique_ptr<SourceConnection> connectDirectly(const std::string& sourcePath,
                                                  std::string& error);

// The tool loads the source manager `managerPath` and opens the source it lists whose product
// name is `productName` (empty: the first source of our maker). nullptr with a message when the
// manager cannot be loaded.
std::unique_ptr<SourceConnection> connectThroughManager(const std::string& managerPath,
                                                        const std::string& productName,
                                                        std::string& error);

}  // namespace quenscan
