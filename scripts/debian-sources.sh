# What the library scripts (build-arm64-deps.sh, build-web-deps.sh) share: Debian's source
# packages fetched through private apt configurations, and the build steps' stamps and logs.
# Sourced with $deps (the deps folder) and $deps_label (what the steps are called) set.

# Private apt configurations that know Debian's source indices; the system's lists stay as they
# are. The deb-src lines follow the machine's own Debian entries, one configuration each, so a
# package a mirror lacks in one suite is taken from the next that has it.
apt_dir=$deps/apt
apt_opts() { # apt_opts N: the options of configuration N
    local d=$apt_dir/$1
    echo "-o Dir::Etc::SourceList=$d/sources.list -o Dir::Etc::SourceParts=$d/parts" \
        "-o Dir::State::Lists=$d/lists -o Dir::Cache=$d/cache -o APT::Sandbox::User=root"
}
setup_apt() {
    [ -f "$apt_dir/updated" ] && return
    local lines n=0
    # shellcheck disable=SC2016  # apt's own $(FIELD) placeholders, not the shell's
    lines=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Identifier: Packages' | sort -u | grep -E '/debian(-security)?/? ' || true)
    if [ -z "$lines" ]; then
        echo "error: no Debian entry in the system's apt sources to take deb-src lines from" >&2
        exit 1
    fi
    rm -rf "$apt_dir"
    while read -r line; do
        mkdir -p "$apt_dir/$n/parts" "$apt_dir/$n/lists/partial" \
            "$apt_dir/$n/cache/archives/partial"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $line" \
            >"$apt_dir/$n/sources.list"
        # shellcheck disable=SC2046
        apt-get $(apt_opts $n) -q update >&2
        n=$((n + 1))
    done <<<"$lines"
    touch "$apt_dir/updated"
}

# Unpacks source package $1 at the version of the binary package $2 (patches applied), the
# host's version when it is installed; prints the folder.
fetch() {
    local src=$1 bin=$2 version dir conf
    version=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "$src-[0-9]*" | head -n1)
    if [ -z "$dir" ]; then
        setup_apt
        # The archive may have moved on from the host's version (a security update): then the
        # newest source of the package is taken.
        local want
        for want in "$src${version:+=$version}" "$src"; do
            for conf in "$apt_dir"/[0-9]*; do
                # An unpacking cut short leaves a folder behind that would pass for a whole one.
                find "$deps/src" -maxdepth 1 -type d -name "$src-[0-9]*" -exec rm -rf {} +
                # shellcheck disable=SC2046
                (cd "$deps/src" && apt-get $(apt_opts "$(basename "$conf")") -q source \
                    --only-source "$want" >&2) && break 2
                echo "(trying the next source index for $want)" >&2
            done
        done
        dir=$(find "$deps/src" -maxdepth 1 -type d -name "$src-[0-9]*" | head -n1)
    fi
    [ -n "$dir" ] || {
        echo "error: could not unpack the source of $src" >&2
        exit 1
    }
    echo "$dir"
}

version_of() { # the upstream version in a source folder's name
    basename "$1" | sed -E 's/^[a-z0-9.-]*-([0-9][0-9.]*).*/\1/'
}

# Runs "build_$1" in a fresh build folder unless its stamp exists.
step() {
    local name=$1
    [ -f "$deps/stamps/$name" ] && return
    echo "== $deps_label: $name"
    rm -rf "$deps/build/$name"
    mkdir -p "$deps/build/$name"
    "build_$name" "$deps/build/$name"
    touch "$deps/stamps/$name"
}

# Runs a command with its output in a log, and shows the end of the log when it fails.
logged() { # logged LOG COMMAND...
    local log=$1
    shift
    "$@" >"$log" 2>&1 || {
        tail -n 40 "$log"
        echo "error: failed: $* (the whole log: $log)" >&2
        exit 1
    }
}
