#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/scene/components.h"

namespace tintaro {

// The game's own promotion of other apps: two holders, each showing one app of a stored
// display order; a tap opens the app's store page and sends it to the back of the order.
class CustomAds : public Component {
  public:
    TINTARO_COMPONENT(CustomAds)

    std::vector<std::string> appUrls;
    std::vector<int> AdsSequence;
    std::map<int, int> DisplayAdsIndex;
    Weak<Node> Ad_Holder1, Ad_Holder2;
    bool StartedAdsLoaded = false;

    void awake() override;
    void start() override;
    void switchAds(Node* Holder);
    int RandomAdsIndex();

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    void ResetSequenceOfAds();
    void updateAdsSequence();
    void setSequenceOfAds();
    void swapAdsValues(int old_Ad_Id);
    void openAppUrl(int id);
    void AssignListnersToHolders();
    int count() const { return static_cast<int>(appUrls.size()); }
};

}  // namespace tintaro
