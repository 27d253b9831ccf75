#!/usr/bin/env python3
"""Points the built site's pages at copies of the files they load from other
sites, so that the site check can read every page offline.

pkgdown's own head loads its scripts, Font Awesome and MathJax from CDNs.
Each such address that a page names is replaced by the copy in the site's
vendor/ folder, relative to the page. A copy must have the hash that the
tag's integrity attribute gives, so it is the very file the CDN serves. The
table-of-contents script is the one exception: no registry has the release
the head names, so it is pkgdown's own older copy with a shim beside it,
and its tag loses its hash. An address of another site that is left over,
or a copy whose hash differs, fails the build.
Usage: dev/site/offline.py SITE-DIR
"""
import base64
import functools
import hashlib
import os
import re
import sys

SITE = sys.argv[1]
FONT_AWESOME = "https://cdnjs.cloudflare.com/ajax/libs/font-awesome/5.12.1/css/"
CDNJS = "https://cdnjs.cloudflare.com/ajax/libs/"
COPIES = {
    FONT_AWESOME + "all.min.css": "fontawesome/css/all.min.css",
    FONT_AWESOME + "v4-shims.min.css": "fontawesome/css/v4-shims.min.css",
    CDNJS + "headroom/0.11.0/headroom.min.js": "headroom.min.js",
    CDNJS + "headroom/0.11.0/jQuery.headroom.min.js": "jQuery.headroom.min.js",
    CDNJS + "clipboard.js/2.0.6/clipboard.min.js": "clipboard.min.js",
    CDNJS + "fuse.js/6.4.6/fuse.js": "fuse.js",
    CDNJS + "autocomplete.js/0.38.0/autocomplete.jquery.min.js": "autocomplete.jquery.min.js",
    CDNJS + "mark.js/8.11.1/mark.min.js": "mark.min.js",
    CDNJS + "mathjax/2.7.5/config/TeX-AMS-MML_HTMLorMML.js": "mathjax/config/TeX-AMS-MML_HTMLorMML.js",
    # Debian's pkgdown names its own MathJax, which a page served over HTTP
    # may not load.
    "file:///usr/share/javascript/mathjax/MathJax.js": "mathjax/MathJax.js",
}
TOC = "https://cdn.jsdelivr.net/gh/afeld/bootstrap-toc@v1.0.1/dist/bootstrap-toc.min.js"
TOC_COPIES = ["bootstrap-toc.js", "bootstrap-toc-bs5.js"]
TAG = re.compile(r'<(script|link)\b[^>]*?\b(?:src|href)="([^"]+)"[^>]*>(?:</script>)?')


# Every page names the same copies: each is hashed once.
@functools.lru_cache(maxsize=None)
def digest(path, algorithm):
    with open(path, "rb") as f:
        value = hashlib.new(algorithm, f.read()).digest()
    return "%s-%s" % (algorithm, base64.b64encode(value).decode())


def rewrite(page, root):
    failures = []

    def replace(match):
        tag, address = match.group(0), match.group(2)
        if address == TOC:
            return "".join('<script src="%svendor/%s"></script>' % (root, copy)
                           for copy in TOC_COPIES)
        if address not in COPIES:
            loads = match.group(1) == "script" or re.search(r'rel="(stylesheet|icon)"', tag)
            if loads and re.match(r"([a-z]+:|//)", address):
                failures.append("%s loads %s, which has no copy" % (page, address))
            return tag
        copy = COPIES[address]
        integrity = re.search(r'integrity="([^"]+)"', tag)
        if integrity:
            expected = integrity.group(1)
            found = digest(os.path.join(SITE, "vendor", copy), expected.split("-")[0])
            if found != expected:
                failures.append("vendor/%s is %s, not %s" % (copy, found, expected))
        return tag.replace(address, root + "vendor/" + copy)

    with open(page) as f:
        text = f.read()
    # What an HTML comment holds, such as scripts for old Internet Explorers
    # only, no browser here loads.
    parts = re.split(r"(<!--.*?-->)", text, flags=re.S)
    text = "".join(part if part.startswith("<!--") else TAG.sub(replace, part) for part in parts)
    with open(page, "w") as f:
        f.write(text)
    return failures


failures = []
for folder, _, files in os.walk(SITE):
    for name in files:
        if name.endswith(".html"):
            page = os.path.join(folder, name)
            depth = os.path.relpath(page, SITE).count(os.sep)
            failures += rewrite(page, "../" * depth)
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
