"""What a screenshot, as (width, height, rgb bytes), shows: the drawers' test
image, how two screenshots differ, and how many colours one holds."""

# The drawers' test image: a 32 x 48 block of red with one of blue beside it.
WIDTH, HEIGHT = 64, 48
RED, BLUE = (255, 0, 0), (0, 0, 255)


def boxes(width, height, rgb):
    """Bounding box and pixel count of the red and of the blue pixels."""
    found = {RED: [width, height, -1, -1, 0], BLUE: [width, height, -1, -1, 0]}
    for y in range(height):
        row = rgb[3 * width * y:3 * width * (y + 1)]
        for colour, box in found.items():
            needle = bytes(colour)
            x = row.find(needle)
            while x >= 0:
                if x % 3 == 0:
                    px = x // 3
                    box[0], box[1] = min(box[0], px), min(box[1], y)
                    box[2], box[3] = max(box[2], px), max(box[3], y)
                    box[4] += 1
                x = row.find(needle, x + 1)
    return found


def image_shown(shot):
    """Whether the screen shows exactly the test image, and what it holds."""
    found = boxes(*shot)
    red, blue = found[RED], found[BLUE]
    half = WIDTH // 2
    ok = (red[4] == half * HEIGHT and blue[4] == half * HEIGHT and
          red[2] - red[0] + 1 == half and red[3] - red[1] + 1 == HEIGHT and
          blue[0] == red[2] + 1 and blue[1] == red[1] and
          blue[2] - blue[0] + 1 == half and blue[3] - blue[1] + 1 == HEIGHT)
    def describe(name, box):
        if box[4] == 0:
            return "no %s pixel" % name
        return "%d %s pixels in %dx%d at (%d, %d)" % (
            box[4], name, box[2] - box[0] + 1, box[3] - box[1] + 1, box[0], box[1])
    return ok, describe("red", red) + ", " + describe("blue", blue)


def difference(a, b, box=None):
    """How many pixels two screenshots differ in, within `box` (x, y, width,
    height) if given, and their bounding box as (x, y, width, height)."""
    width, _, one = a
    other = b[2]
    x0, y0, w, h = box if box is not None else (0, 0, width, a[1])
    count, left, top, right, bottom = 0, width, None, -1, -1
    row_bytes = 3 * width
    for y in range(y0, y0 + h):
        start = row_bytes * y + 3 * x0
        end = start + 3 * w
        if one[start:end] == other[start:end]:
            continue
        for x in range(x0, x0 + w):
            at = row_bytes * y + 3 * x
            if one[at:at + 3] != other[at:at + 3]:
                count += 1
                left, right = min(left, x), max(right, x)
                top = y if top is None else top
                bottom = y
    if count == 0:
        return 0, None
    return count, (left, top, right - left + 1, bottom - top + 1)




def shown_as_text(shot, text_alone, images):
    """Whether `shot` shows the placeholders of `images` images as text, not
    as images: no more colours than `text_alone` and each placeholder
    colour's shades (colours). Returns that, and how many colours more than
    `text_alone` it holds."""
    more = len(colours(shot) - colours(text_alone))
    return more <= 256 * images, more


def colours(shot):
    """The colours a screenshot holds. Text in one colour holds at most 256
    shades of it, at the font's edges; an image shown brings thousands."""
    rgb = shot[2]
    return {rgb[at:at + 3] for at in range(0, len(rgb), 3)}
