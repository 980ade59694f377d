#pragma once

#include <string>

#include "platform/services/services.h"

namespace tintaro {

// Hands on only links of the kinds a store, social or web page uses, in their own forms: an
// absolute http(s) link with a host, or market://, amzn:// or fb:// and a page word. Links come
// from configuration; anything else (a local file, a host-less or relative link, an option such
// as "--help", a control character, a byte outside ASCII) is logged and dropped before the
// system's link opener sees it.
class CheckedLinks : public LinkOpener {
  public:
    CheckedLinks(LinkOpener& next, Log* log) : next_(next), log_(log) {}
    void open(const std::string& url) override;

    // Empty when `url` may be opened, else why not.
    static std::string refusal(const std::string& url);

  private:
    LinkOpener& next_;
    Log* log_;
};

}  // namespace tintaro
