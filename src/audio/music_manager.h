#pragma once

#include "platform/scene/components.h"

namespace tintaro {

// The one sound object of the process: the music and the five effects, with the gate
// GlobalValues.isMusicActive in front of the effects.
class MusicManager : public Component {
  public:
    TINTARO_COMPONENT(MusicManager)
    static inline Weak<MusicManager> musicManager;

    Weak<AudioSource> backgroundSource, clickSource, ColorCompleteSound, SuccessSound,
        ballPickSound, ballDropSound;

    void click();
    void ballPickingSound();
    // The pour sound waits for the stream, which leaves the lip this long after the pour
    // begins.
    static constexpr double kPourSoundDelay = 0.4;
    void ballDropingSound();
    void waterPourSound();
    void colorCompleteSound();
    void successSound();
    void soundOff();
    void soundOn();

    void awake() override;
    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    void startIfOpen(const Weak<AudioSource>& source);
};

// The click of a control, through the shared sound manager when there is one.
void clickSound();

// Builds the sound object ("Music") as a persistent root, as its template describes: six
// sources, the music looping from creation, the effects silent until started.
MusicManager& createSoundObject(Engine& engine);

}  // namespace tintaro
