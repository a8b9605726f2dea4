#!/usr/bin/env python3
"""Makes a release for the maker's services from a product tree.

Packs the tree into a split, password-protected 7z archive with encrypted
headers (7z command of p7zip-full), writes its CRC list beside the parts in
the server's storage folder and adds the release to the server's release
configuration (release.json in the server root).

  setup:  make_release.py --root R --tree T --name Orvane_24_0 \
              --storage-path Setup/Release --token tok [--signed] \
              [--host signed-storage.orvane.test] [--product-code ORV2024PRO]
  update: make_release.py --root R --tree T --name Orvane_24_0_3 --kind update \
              --storage-path Updates/24.0.3 --token tok --password secret \
              --version 24.0.3 --for-version 24.0.1 --for-product ORV2024PRO
  content: make_release.py --root R --tree T --name Orvane_24_0 --kind content \
              [--cache-out DIR/Orvane_24_0_Download.cache]

The setup password defaults to the deployment's SetupArchivePassword.

The content kind fills the service-content store instead: the version folder
"downloadmanager/<major>_<minor>" named by the release name (Orvane_24_0 gives
2024_0) gets the tree's files, every file "<category>/<name>" of the tree as an
asset of that category, and a meta.json listing them; "downloadmanager/
translations/" gets the tree's translations/LANG-*.json (an empty object for a
missing one); "downloadmanager/release/meta.json" names the deployment's own
download manager build in both channels, so no newer build is offered. Scripts
whose name starts with "uninstall" are every product line's uninstall scripts,
the others its install scripts. --cache-out also writes the offline cache: a 7z
archive with encrypted headers of meta.json, the assets and translations/,
whose password is the lower-case hex SHA-256 of the setup password.
"""

import argparse
import hashlib
import configparser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zlib


def deployment_password(path):
    return deployment_values(path)["SetupArchivePassword"]


def signed_crc(data):
    value = zlib.crc32(data) & 0xFFFFFFFF
    return value - (1 << 32) if value >= (1 << 31) else value


def make_parts(tree, name, password, part_size, out_folder):
    """Archive the tree into out_folder/name.001, .002, ...; returns the part names."""
    work = tempfile.mkdtemp(prefix="make-release-")
    try:
        archive = os.path.join(work, name + ".7z")
        command = ["7z", "a", "-t7z", "-bd", "-y", "-v" + part_size, archive, "."]
        if password:
            command[3:3] = ["-p" + password, "-mhe=on"]
        subprocess.run(command, cwd=tree, check=True, stdout=subprocess.DEVNULL)
        parts = sorted(p for p in os.listdir(work) if p.startswith(name + ".7z."))
        if not parts:
            raise SystemExit("make_release: 7z made no parts")
        os.makedirs(out_folder, exist_ok=True)
        names = []
        for part in parts:
            extension = part[len(name) + 3:]  # ".001"
            final = name + extension
            shutil.move(os.path.join(work, part), os.path.join(out_folder, final))
            names.append(final)
        return names
    finally:
        shutil.rmtree(work, ignore_errors=True)


def crc_list_text(folder, parts, header):
    records = [header]
    for part in parts:
        with open(os.path.join(folder, part), "rb") as f:
            data = f.read()
        records.append("%s\r\n%d\r\n%d" % (part, len(data), signed_crc(data)))
    return ";".join(records)


def deployment_values(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["deployment"]


def version_folder(name):
    """Orvane_24_0 -> 2024_0: the major and minor version of a release name, as the program names them."""
    pieces = name.split("_")
    if len(pieces) < 3 or not pieces[1].isdigit() or not pieces[2].isdigit():
        raise SystemExit("make_release: content needs a release name like Orvane_24_0, not %r" % name)
    major = "20" + pieces[1] if len(pieces[1]) == 2 else pieces[1]
    return major + "_" + pieces[2]


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1, sort_keys=True)


def make_content(root, tree, name, deployment, minimal_build):
    store = os.path.join(root, "content", "downloadmanager")
    folder = os.path.join(store, version_folder(name))
    assets = {}
    for category in sorted(os.listdir(tree)):
        source = os.path.join(tree, category)
        if category == "translations" or not os.path.isdir(source):
            continue
        for entry in sorted(os.listdir(source)):
            if not os.path.isfile(os.path.join(source, entry)):
                continue
            os.makedirs(os.path.join(folder, category), exist_ok=True)
            shutil.copyfile(os.path.join(source, entry), os.path.join(folder, category, entry))
            assets.setdefault(category, {})[os.path.splitext(entry)[0]] = category + "/" + entry
    scripts = sorted(assets.get("scripts", {}))
    install = [s for s in scripts if not s.startswith("uninstall")]
    uninstall = [s for s in scripts if s.startswith("uninstall")]
    meta = {"general": {"minimalWindowsBuild": minimal_build}, "assets": assets}
    for tag in ("pro", "standard", "trial", "commercial", "student"):
        meta[tag] = {"appUserModelID": "Halvor.Orvane." + tag, "install_script": install,
                     "uninstall_script": uninstall}
    write_json(os.path.join(folder, "meta.json"), meta)

    for language in ("LANG-US", "LANG-NL"):
        target = os.path.join(store, "translations", language + ".json")
        source = os.path.join(tree, "translations", language + ".json")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.isfile(source):
            shutil.copyfile(source, target)
        else:
            write_json(target, {})

    build = ".".join(deployment.get(key, "0") for key in
                     ("FileVersionMajor", "FileVersionMinor", "FileVersionBuild", "FileVersionRevision"))
    channel = {"currentBuild": build, "currentBuildPath": deployment["DownloadManagerFileName"]}
    write_json(os.path.join(store, "release", "meta.json"), {"production": channel, "beta": channel})
    return folder


def make_cache(store, folder, out, setup_password):
    """The offline cache of one version folder: meta.json, its assets and both translations."""
    work = tempfile.mkdtemp(prefix="make-cache-")
    try:
        content = os.path.join(work, "content")
        shutil.copytree(folder, content)
        shutil.copytree(os.path.join(store, "translations"), os.path.join(content, "translations"))
        password = hashlib.sha256(setup_password.encode("utf-8")).hexdigest()
        archive = os.path.join(work, "cache.7z")
        subprocess.run(["7z", "a", "-t7z", "-bd", "-y", "-p" + password, "-mhe=on", archive, "."], cwd=content,
                       check=True, stdout=subprocess.DEVNULL)
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        shutil.move(archive, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def load_config(path):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    return {}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True, help="the server's root folder")
    ap.add_argument("--tree", required=True, help="product tree to pack")
    ap.add_argument("--name", required=True, help="release name: parts are NAME.001..., the list NAME.txt")
    ap.add_argument("--kind", choices=["setup", "update", "content"], default="setup")
    ap.add_argument("--storage-path", default="", help="storage folder of the parts, e.g. Setup/Release")
    ap.add_argument("--cache-out", default="", help="content: also write the offline cache to this file")
    ap.add_argument("--minimal-build", default="19041", help="content: meta.json's minimalWindowsBuild")
    ap.add_argument("--token", default="", help="storage access token (SAS / signature)")
    ap.add_argument("--signed", action="store_true", help="the folder needs signed paths")
    ap.add_argument("--host", default="", help="storage host given to clients")
    ap.add_argument("--part-size", default="1m", help="7z volume size, e.g. 100k, 1m")
    ap.add_argument("--password", default=None, help="archive password (setup: the deployment's)")
    ap.add_argument("--deployment", default=os.path.join(here, "..", "deploy", "orvane.ini"))
    ap.add_argument("--product-code", default="ORV2024PRO")
    ap.add_argument("--company-name", default="Halvor B.V.")
    ap.add_argument("--version", default="24.0.1", help="update: its version major.minor.patch[.build]")
    ap.add_argument("--for-version", default="", help="update: OrvaneVersion header that lists it")
    ap.add_argument("--for-product", default="", help="update: ProductCode header that lists it")
    args = ap.parse_args()

    if args.kind == "content":
        folder = make_content(args.root, os.path.abspath(args.tree), args.name, deployment_values(args.deployment),
                              args.minimal_build)
        if args.cache_out:
            setup_password = args.password if args.password is not None else deployment_password(args.deployment)
            make_cache(os.path.join(args.root, "content", "downloadmanager"), folder, args.cache_out, setup_password)
        json.dump({"parts": [], "crcList": "", "folder": folder}, sys.stdout)
        print()
        return
    if not args.storage_path:
        ap.error("--storage-path is needed for a setup or an update")

    password = args.password
    if password is None:
        password = deployment_password(args.deployment) if args.kind == "setup" else ""

    folder = os.path.join(args.root, "storage", args.storage_path)
    parts = make_parts(os.path.abspath(args.tree), args.name, password, args.part_size, folder)
    list_name = args.name + ".txt"
    with open(os.path.join(folder, list_name), "wb") as f:
        f.write(crc_list_text(folder, parts, args.name).encode("ascii"))

    config_path = os.path.join(args.root, "release.json")
    config = load_config(config_path)
    storage = [s for s in config.get("storage", []) if s.get("path") != args.storage_path]
    storage.append({"path": args.storage_path, "token": args.token, "signed": args.signed})
    config["storage"] = storage
    if args.host:
        hosts = config.setdefault("hostNames", [])
        if args.host not in hosts:
            hosts.append(args.host)

    if args.kind == "setup":
        releases = config.setdefault("downloadService", {}).setdefault("releases", {})
        releases[args.name] = {
            "product_code": args.product_code,
            "host_name": args.host,
            "download_subdir": args.storage_path,
            "SAS": args.token,
            "company_name": args.company_name,
        }
    else:
        numbers = [int(x) for x in args.version.split(".")]
        while len(numbers) < 4:
            numbers.append(0)
        entry = {
            "name": args.name,
            "host": args.host,
            "path": args.storage_path,
            "signature": args.token,
            "password": password,
            "textFile": list_name,
            "version": {"major": numbers[0], "minor": numbers[1], "patch": numbers[2], "build": numbers[3]},
        }
        lists = config.setdefault("updateLists", [])
        target = None
        for item in lists:
            if item.get("orvaneVersion") == args.for_version and item.get("productCode") == args.for_product:
                target = item
        if target is None:
            target = {"orvaneVersion": args.for_version, "productCode": args.for_product, "updates": []}
            lists.append(target)
        target["updates"] = [u for u in target["updates"] if u.get("name") != args.name] + [entry]

    temporary = config_path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(config, f, indent=1)
    os.replace(temporary, config_path)
    json.dump({"parts": parts, "crcList": list_name, "folder": folder}, sys.stdout)
    print()


if __name__ == "__main__":
    main()
