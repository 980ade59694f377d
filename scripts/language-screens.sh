#!/usr/bin/env bash
# Screenshots of every screen and panel in every language, for a look: the headless game
# (build/<folder>/app/tintaro) driven through its protocol, one folder per size.
#   scripts/language-screens.sh GAME OUT_DIR [WxH ...]   (default 1080x1920)
set -euo pipefail
game=${1:?usage: language-screens.sh GAME OUT_DIR [WxH ...]}
out=${2:?usage: language-screens.sh GAME OUT_DIR [WxH ...]}
shift 2
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1080x1920)
languages=(en es pt_BR fr de ru id tr ja ko zh_CN ar hi)
for size in "${sizes[@]}"; do
    for lang in "${languages[@]}"; do
        dir="$out/$size/$lang"
        mkdir -p "$dir"
        data=$(mktemp -d)
        shot() { printf '{"cmd":"screenshot","path":"%s/%s.png"}\n' "$dir" "$1"; }
        wait_s() { printf '{"cmd":"wait","seconds":%s}\n' "$1"; }
        press() { printf '{"cmd":"press","op":"%s"}\n' "$1"; }
        {
            wait_s 1; shot home
            press openSettingPanel; wait_s 1; shot settings
            press openLanguagePanel; wait_s 1; shot languages
            press closeLanguagePanel; wait_s 0.5; press cancelSettingPanel; wait_s 0.5
            printf '{"cmd":"key","key":"back","down":true}\n'; wait_s 0.1
            printf '{"cmd":"key","key":"back","down":false}\n'; wait_s 1; shot exit
            press no; wait_s 1
            printf '{"cmd":"load","scene":"Levels"}\n'; wait_s 1; shot levels
            printf '{"cmd":"set","textval":"1"}\n{"cmd":"load","scene":"Game"}\n'
            wait_s 1; shot level1_tutorial
            printf '{"cmd":"tap","path":"Board/Background/Level/Bottle1"}\n'; wait_s 0.5
            shot level1_lifted
            # The card once its stars are in, after the solved board's celebration.
            printf '{"cmd":"tap","path":"Board/Background/Level/Bottle0"}\n'; wait_s 8
            shot level_complete
            printf '{"cmd":"set","textval":"5"}\n{"cmd":"load","scene":"Game"}\n'; wait_s 1
            # One pour, so restarting asks first.
            printf '{"cmd":"tap","path":"Board/Background/Level/Bottle1"}\n'; wait_s 0.5
            printf '{"cmd":"tap","path":"Board/Background/Level/Bottle0"}\n'; wait_s 2
            shot level5
            press restartLevel; wait_s 1; shot restart; press restartNo; wait_s 1
            press backButton; wait_s 1; shot quit; press quitNo; wait_s 1
            press watchAdPanel; wait_s 1; shot skip
            printf '{"cmd":"set","textval":"daily"}\n{"cmd":"load","scene":"Game"}\n'; wait_s 3
            shot daily
            # Past the campaign: Daily beside the journey, a journey stage, a mystery stage.
            printf '{"cmd":"setprefs","values":{"value":201,"journeyStage":24}}\n'
            printf '{"cmd":"load","scene":"MenuScene"}\n'; wait_s 1; shot home_journey
            printf '{"cmd":"set","textval":"journey"}\n{"cmd":"load","scene":"Game"}\n'
            wait_s 1; shot journey
            printf '{"cmd":"setprefs","values":{"journeyStage":21}}\n'
            printf '{"cmd":"set","textval":"journey"}\n{"cmd":"load","scene":"Game"}\n'
            wait_s 1; shot journey_mystery
            printf '{"cmd":"quit"}\n'
        } | "$game" --headless --data-dir "$data" --size "$size" --language "$lang" \
            --date 2027-01-06 > "$dir/answers.jsonl" 2> "$dir/log.txt" || true
        rm -rf "$data"
        if grep -q '"ok":false' "$dir/answers.jsonl"; then
            echo "$size $lang: some commands failed, see $dir/answers.jsonl" >&2
        fi
    done
done
echo "screens in $out"
