#!/usr/bin/env python3
"""Makes an application bundle for zelko from a game folder.

    makebundle.py GAME_DIR BUNDLE_DIR

A game folder holds what its author writes:

    etc/config.json     the configuration ("global"/"start" names the start script)
    script/             the scripts, seen by the engine under the "script:" mount;
                        an import.lua here replaces the engine's default one
    resource/           images, sounds, fonts... ("bundle:resource/...")
    config/             (optional) the "config:" mount

The bundle is laid out the way the application's init mounts it:

    etc/                a copy of the game's etc/
    home/script64.pdb   the engine's import.lua and the game's script/ folder
    home/shader.pdb     the engine's shaders
    resource/font/      the two font files the engine registers (from Debian's
                        font packages) and the game's own resource/font/ files
    resource/<name>     a link to the game's resource/<name> for every other entry
    config              a link to the game's config/ when there is one

Everything in BUNDLE_DIR is made again on every run (it takes a fraction of a
second), so edits in the game folder show at the next start without any
other step. BUNDLE_DIR is only ever removed when this tool made it.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdbpack  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = ".zelko-bundle"
IMPORT_LUA = os.path.join(ROOT, "engine", "foundation", "scripting", "lua", "import.lua")
SHADER_DIRS = ["engine/render/opengl/shaders", "engine/render/shaders", "engine/world/shaders"]
# The engine registers the face "Heiti" from font:DroidSansFallback.ttf and
# "Droid" from font:kpfont.ttf (the "complex" font setting).
FONTS = {
    "DroidSansFallback.ttf": "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "kpfont.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
}


class BundleError(Exception):
    pass


def inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return path == folder or path.startswith(folder + os.sep)


def clear_bundle(out, game):
    """Empties OUT when it is a bundle this tool made (or a new folder)."""
    if inside(out, game) or inside(game, out):
        raise BundleError("makebundle: the bundle folder %s must lie outside the game folder %s" % (out, game))
    if os.path.lexists(out):
        if not os.path.isdir(out) or os.path.islink(out):
            raise BundleError("makebundle: %s is not a folder" % out)
        if os.listdir(out) and not os.path.exists(os.path.join(out, MARK)):
            raise BundleError("makebundle: %s is not a bundle made by this tool; not touching it" % out)
        shutil.rmtree(out)  # links inside are removed, never followed
    os.makedirs(out)
    open(os.path.join(out, MARK), "w").close()


def link(target, name):
    os.makedirs(os.path.dirname(name), exist_ok=True)
    os.symlink(os.path.abspath(target), name)


def make_bundle(game, out):
    if not os.path.isfile(os.path.join(game, "etc", "config.json")):
        raise BundleError("makebundle: %s has no etc/config.json (see docs/getting-started.md)" % game)
    if not os.path.isdir(os.path.join(game, "script")):
        raise BundleError("makebundle: %s has no script/ folder (see docs/getting-started.md)" % game)
    for name, path in FONTS.items():
        if not os.path.isfile(path):
            raise BundleError("makebundle: font %s is missing (scripts/install-deps installs it)" % path)
    clear_bundle(out, game)

    shutil.copytree(os.path.join(game, "etc"), os.path.join(out, "etc"))

    os.makedirs(os.path.join(out, "home"))
    # The engine's import.lua first: the game's own, when it has one, replaces it.
    scripts = pdbpack.pack(os.path.join(out, "home", "script64.pdb"),
                           ["import.lua=" + IMPORT_LUA, os.path.join(game, "script")])
    shaders = [os.path.join(ROOT, d) for d in SHADER_DIRS if os.path.isdir(os.path.join(ROOT, d))]
    pdbpack.pack(os.path.join(out, "home", "shader.pdb"), shaders)

    fonts = os.path.join(out, "resource", "font")
    os.makedirs(fonts)
    for name, path in FONTS.items():
        link(path, os.path.join(fonts, name))
    resource = os.path.join(game, "resource")
    if os.path.isdir(resource):
        for entry in sorted(os.listdir(resource)):
            source = os.path.join(resource, entry)
            if entry != "font":
                link(source, os.path.join(out, "resource", entry))
                continue
            for f in sorted(os.listdir(source)):
                if os.path.lexists(os.path.join(fonts, f)):
                    os.remove(os.path.join(fonts, f))  # the game's own font wins
                link(os.path.join(source, f), os.path.join(fonts, f))
    if os.path.isdir(os.path.join(game, "config")):
        link(os.path.join(game, "config"), os.path.join(out, "config"))
    return scripts


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        count = make_bundle(argv[1], argv[2])
    except (OSError, ValueError, BundleError) as e:
        sys.stderr.write("%s\n" % e)
        return 1
    print("makebundle: %s -> %s (%d scripts)" % (argv[1], argv[2], count))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
