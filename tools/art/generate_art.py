#!/usr/bin/env python3
"""Draws Zub's artwork as SVG files into resources/art.

Every picture the screens ask for by name is made here from simple shapes, at the size in points
that the layouts give it (the SVG's width and height). Run it again after changing a picture:

    tools/art/generate_art.py            # writes resources/art/*.svg and image-names.txt
"""
import hashlib
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "art"))

GREEN = "#3fa34d"
GREEN_DARK = "#2b7a37"
BLUE = "#2f7fd8"
GREY = "#8c8c8c"
LIGHT = "#f2f2f2"
INK = "#333333"
WHITE = "#ffffff"

pictures = {}


def svg(name, w, h, body, defs=""):
    pictures[name] = (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
        f'viewBox="0 0 {w} {h}">' + (f"<defs>{defs}</defs>" if defs else "") + body + "</svg>\n"
    )


def gradient(gid, top, bottom, vertical=True):
    x2, y2 = ("0", "1") if vertical else ("1", "0")
    return (
        f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
        f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
        "</linearGradient>"
    )


def rrect(x, y, w, h, r, fill, stroke=None, sw=1):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}"{s}/>'


def shade(state):
    """Colours of a control's face in a state."""
    return {
        "normal": ("#fdfdfd", "#e3e3e3", INK),
        "highlight": ("#d9ecdc", "#b9d9be", GREEN_DARK),
        "active": ("#d9ecdc", "#b9d9be", GREEN_DARK),
        "disabled": ("#f4f4f4", "#ececec", "#c4c4c4"),
        "selected": ("#e6f0fb", "#cfe1f6", BLUE),
    }[state]


def button_face(name, w, h, state, glyph, r=6):
    top, bottom, ink = shade(state)
    defs = gradient("g", top, bottom)
    body = rrect(1, 1, w - 2, h - 2, r, "url(#g)", "#c8c8c8") + glyph(ink)
    svg(name, w, h, body, defs)


# Glyphs: functions of the ink colour drawn in a w x h box centred at (cx, cy).
def arrow(cx, cy, left=True):
    d = 1 if left else -1
    return lambda ink: (
        f'<path d="M{cx - 7 * d},{cy} L{cx + 5 * d},{cy - 9} L{cx + 5 * d},{cy + 9} Z" fill="{ink}"/>'
    )


def stop_glyph(cx, cy):
    return lambda ink: (
        f'<path d="M{cx - 7},{cy - 7} L{cx + 7},{cy + 7} M{cx + 7},{cy - 7} L{cx - 7},{cy + 7}" '
        f'stroke="{ink}" stroke-width="3" stroke-linecap="round"/>'
    )


def refresh_glyph(cx, cy):
    r = 8
    return lambda ink: (
        f'<path d="M{cx + r},{cy} A{r},{r} 0 1 1 {cx + r * 0.3},{cy - r * 0.95}" fill="none" '
        f'stroke="{ink}" stroke-width="3" stroke-linecap="round"/>'
        f'<path d="M{cx + 1},{cy - 13} L{cx + 7},{cy - 8} L{cx + 1},{cy - 3} Z" fill="{ink}"/>'
    )


def mic_glyph(cx, cy, s=1.0):
    return lambda ink: (
        f'<rect x="{cx - 5 * s}" y="{cy - 14 * s}" width="{10 * s}" height="{18 * s}" rx="{5 * s}" fill="{ink}"/>'
        f'<path d="M{cx - 9 * s},{cy - 2 * s} A{9 * s},{9 * s} 0 0 0 {cx + 9 * s},{cy - 2 * s}" fill="none" '
        f'stroke="{ink}" stroke-width="{2.2 * s}"/>'
        f'<path d="M{cx},{cy + 7 * s} L{cx},{cy + 13 * s} M{cx - 6 * s},{cy + 13 * s} L{cx + 6 * s},{cy + 13 * s}" '
        f'stroke="{ink}" stroke-width="{2.2 * s}" stroke-linecap="round"/>'
    )


def speaker_glyph(cx, cy, on, s=1.0):
    waves = ""
    if on:
        for i, r in enumerate((6, 11)):
            waves += (
                f'<path d="M{cx + 3 * s + r * s * 0.5},{cy - r * s * 0.8} A{r * s},{r * s} 0 0 1 '
                f'{cx + 3 * s + r * s * 0.5},{cy + r * s * 0.8}" fill="none" stroke="{{ink}}" '
                f'stroke-width="{2 * s}" stroke-linecap="round"/>'
            )
    else:
        waves = (
            f'<path d="M{cx + 6 * s},{cy - 5 * s} L{cx + 14 * s},{cy + 5 * s} M{cx + 14 * s},{cy - 5 * s} '
            f'L{cx + 6 * s},{cy + 5 * s}" stroke="{{ink}}" stroke-width="{2 * s}" stroke-linecap="round"/>'
        )
    return lambda ink: (
        f'<path d="M{cx - 11 * s},{cy - 4 * s} L{cx - 5 * s},{cy - 4 * s} L{cx + 2 * s},{cy - 10 * s} '
        f'L{cx + 2 * s},{cy + 10 * s} L{cx - 5 * s},{cy + 4 * s} L{cx - 11 * s},{cy + 4 * s} Z" fill="{ink}"/>'
        + waves.replace("{ink}", ink)
    )


def chevron(name, w, h, ink, pointing="right", sw=2.5):
    m = sw
    if pointing == "right":
        d = f"M{m},{m} L{w - m},{h / 2} L{m},{h - m}"
    elif pointing == "left":
        d = f"M{w - m},{m} L{m},{h / 2} L{w - m},{h - m}"
    else:  # down
        d = f"M{m},{m} L{w / 2},{h - m} L{w - m},{m}"
    svg(name, w, h, f'<path d="{d}" fill="none" stroke="{ink}" stroke-width="{sw}" '
        'stroke-linecap="round" stroke-linejoin="round"/>')


def mascot(name, size, eye_dx=0.0, eye_dy=0.0, lid=0.0, head_dx=0.0, head_dy=0.0, mouth=0.0,
           tilt=0.0, extra=""):
    """The mascot: a green round creature with two eyes. lid 0 open .. 1 closed; mouth -1 frown
    .. 1 smile; tilt in degrees."""
    s = size / 40.0
    cx, cy = size / 2 + head_dx * s, size / 2 + 2 * s + head_dy * s
    r = 15 * s
    eyes = ""
    for side in (-1, 1):
        ex, ey = cx + side * 6 * s, cy - 3 * s
        eyes += f'<circle cx="{ex}" cy="{ey}" r="{4.2 * s}" fill="{WHITE}"/>'
        if lid < 0.95:
            eyes += f'<circle cx="{ex + eye_dx * s}" cy="{ey + eye_dy * s}" r="{2 * s}" fill="{INK}"/>'
        if lid > 0:
            eyes += (f'<rect x="{ex - 4.6 * s}" y="{ey - 4.6 * s}" width="{9.2 * s}" '
                     f'height="{9.2 * s * lid}" fill="{GREEN_DARK}"/>')
    my = cy + 7 * s
    mouth_path = (f'<path d="M{cx - 5 * s},{my} Q{cx},{my + 5 * s * mouth} {cx + 5 * s},{my}" '
                  f'fill="none" stroke="{INK}" stroke-width="{1.6 * s}" stroke-linecap="round"/>')
    antenna = (f'<path d="M{cx},{cy - r} L{cx + 3 * s},{cy - r - 5 * s}" stroke="{GREEN_DARK}" '
               f'stroke-width="{1.6 * s}"/><circle cx="{cx + 3 * s}" cy="{cy - r - 5.5 * s}" '
               f'r="{2 * s}" fill="#f2c230"/>')
    defs = gradient("m", "#6cc870", GREEN)
    body = (f'<g transform="rotate({tilt} {cx} {cy})">' + antenna +
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#m)" stroke="{GREEN_DARK}" '
            f'stroke-width="{1.2 * s}"/>' + eyes + mouth_path + "</g>" + extra)
    svg(name, size, size, body, defs)


def placeholder(name, w, h, glyph_kind):
    digest = hashlib.sha1(name.encode()).digest()
    hue = digest[0] * 360 // 256
    fill = f"hsl({hue},45%,62%)"
    shapes = {
        "circle": f'<circle cx="{w / 2}" cy="{h / 2}" r="{w / 5}" fill="{WHITE}"/>',
        "square": f'<rect x="{w * 0.3}" y="{h * 0.3}" width="{w * 0.4}" height="{h * 0.4}" fill="{WHITE}"/>',
        "person": (f'<circle cx="{w / 2}" cy="{h * 0.38}" r="{w * 0.14}" fill="{WHITE}"/>'
                   f'<path d="M{w * 0.22},{h * 0.85} Q{w / 2},{h * 0.45} {w * 0.78},{h * 0.85} Z" fill="{WHITE}"/>'),
        "triangle": (f'<path d="M{w / 2},{h * 0.25} L{w * 0.78},{h * 0.75} L{w * 0.22},{h * 0.75} Z" '
                     f'fill="{WHITE}"/>'),
        "note": (f'<circle cx="{w * 0.4}" cy="{h * 0.68}" r="{w * 0.1}" fill="{WHITE}"/>'
                 f'<rect x="{w * 0.47}" y="{h * 0.25}" width="{w * 0.05}" height="{h * 0.45}" fill="{WHITE}"/>'),
    }
    body = rrect(0, 0, w, h, min(w, h) * 0.15, fill) + shapes[glyph_kind]
    svg(name, w, h, body)


def bubble(name, w, h, fill, stroke, r=8, shadow=False):
    body = ""
    if shadow:
        body += rrect(1, 2, w - 2, h - 2, r, "#000000", None).replace("/>", ' fill-opacity="0.12"/>')
    body += rrect(0.5, 0.5, w - 1, h - 2 if shadow else h - 1, r, fill, stroke)
    svg(name, w, h, body)


def build():
    # Launch images: the mascot on white, sitting towards the bottom (content mode bottom).
    for name, h in (("Default", 480), ("Default-568h", 568)):
        s = 3.0
        cx, cy = 160, h - 150
        body = (f'<rect width="320" height="{h}" fill="{WHITE}"/>'
                f'<circle cx="{cx}" cy="{cy}" r="{15 * s}" fill="{GREEN}"/>'
                f'<circle cx="{cx - 18}" cy="{cy - 9}" r="12" fill="{WHITE}"/>'
                f'<circle cx="{cx + 18}" cy="{cy - 9}" r="12" fill="{WHITE}"/>'
                f'<circle cx="{cx - 18}" cy="{cy - 9}" r="6" fill="{INK}"/>'
                f'<circle cx="{cx + 18}" cy="{cy - 9}" r="6" fill="{INK}"/>'
                f'<path d="M{cx - 15},{cy + 21} Q{cx},{cy + 33} {cx + 15},{cy + 21}" fill="none" '
                f'stroke="{INK}" stroke-width="4" stroke-linecap="round"/>')
        svg(name, 320, h, body)

    # Toolbar and its controls.
    svg("bottom-bar", 320, 50,
        f'<rect width="320" height="50" fill="url(#g)"/><rect width="320" height="1" fill="#b5b5b5"/>',
        gradient("g", "#f7f7f7", "#dcdcdc"))
    svg("web-background", 175, 45, rrect(0.5, 3.5, 174, 38, 8, "#ececec", "#c8c8c8"))
    for base, glyph in (("back", arrow(22, 25, True)), ("forward", arrow(22, 25, False)),
                        ("stop", stop_glyph(22, 25)), ("refresh", refresh_glyph(22, 26))):
        states = [("", "normal"), ("-active", "active")]
        if base in ("back", "forward"):
            states.append(("-disabled", "disabled"))
        for suffix, state in states:
            top, bottom, ink = shade(state)
            svg(base + suffix, 44, 50, glyph(ink))
    for name, state in (("bar-mic-off", "normal"), ("bar-mic-pending", "selected"),
                        ("bar-mic-on", "highlight")):
        top, bottom, ink = shade(state)
        ring = "#d33a2c" if name == "bar-mic-on" else ink
        body = (f'<circle cx="37" cy="22.5" r="20" fill="url(#g)" stroke="{ring}" stroke-width="2"/>'
                + mic_glyph(37, 23, 0.95)(ink))
        svg(name, 74, 45, body, gradient("g", top, bottom))
    svg("bar-text", 40, 45, rrect(1, 5, 38, 35, 16, WHITE, "#bdbdbd"))
    for name, on in (("speaker-on", True), ("speaker-off", False)):
        svg(name, 33, 44, speaker_glyph(14, 22, on, 0.9)(GREEN_DARK if on else GREY))
    # Voice meter: 23 cells of 6 points from x 11, an upper and a lower band.
    cells_bg = "".join(
        f'<rect x="{6 * k + 12}" y="6" width="4" height="33" rx="1" fill="#d6d6d6"/>' for k in range(23))
    svg("vumeter-bg", 161, 45, rrect(0.5, 0.5, 160, 44, 8, "#f4f4f4", "#c8c8c8") + cells_bg)
    cells = ""
    for k in range(23):
        colour = GREEN if k < 15 else ("#f2c230" if k < 20 else "#d33a2c")
        cells += f'<rect x="{6 * k + 12}" y="6" width="4" height="33" rx="1" fill="{colour}"/>'
    svg("vumeter-meter", 161, 45, cells)

    # Navigation bars: 64 points of bar (status bar included) over a 12-point soft shadow that
    # the bar hangs below its bottom edge; the lowest 54 points keep their shape.
    shadow_fade = ('<linearGradient id="s" x1="0" y1="0" x2="0" y2="1">'
                   '<stop offset="0" stop-color="#000000" stop-opacity="0.16"/>'
                   '<stop offset="1" stop-color="#000000" stop-opacity="0"/></linearGradient>')
    for name, top in (("top-bar", "#fafafa"), ("top-bar-conversation", "#eef7ef")):
        svg(name, 320, 76, f'<rect width="320" height="64" fill="url(#g)"/>'
            '<rect y="63" width="320" height="1" fill="#b5b5b5"/>'
            '<rect y="64" width="320" height="12" fill="url(#s)"/>',
            gradient("g", top, "#e2e2e2") + shadow_fade)
    svg("white-pixel", 1, 1, f'<rect width="1" height="1" fill="{WHITE}"/>')
    svg("transparent-pixel", 1, 1, "")
    mascot("icon_zub_button", 30, 30)
    svg("back_options", 33, 44,
        "".join(f'<circle cx="16.5" cy="{14 + 8 * i}" r="2.6" fill="{GREY}"/>' for i in range(3)))
    chevron_body = (f'<path d="M19,6 L9,15 L19,24" fill="none" stroke="{INK}" stroke-width="3" '
                    'stroke-linecap="round" stroke-linejoin="round"/>')
    svg("back_map", 30, 30, chevron_body)

    # Mascot: still picture and frame series (40 x 40 in the title bar).
    mascot("icon_zub", 40)
    for i in range(1, 19):  # yes: nods
        t = (i - 1) / 17.0
        mascot(f"zub_yes_f{i:02d}", 40, head_dy=3 * math.sin(t * math.pi * 2), eye_dy=1,
               mouth=0.4 + 0.6 * t)
    for i in range(1, 21):  # no: shakes the head
        t = (i - 1) / 19.0
        mascot(f"zub_no_f{i:02d}", 40, head_dx=3 * math.sin(t * math.pi * 2), eye_dx=-1.5 * math.sin(t * math.pi * 2),
               mouth=-0.3 - 0.7 * t, tilt=4 * math.sin(t * math.pi * 2))
    for i in range(1, 23):  # thinking: eyes roll round
        a = (i - 1) / 22.0 * 2 * math.pi
        mascot(f"zub_thinking_f{i:02d}", 40, eye_dx=1.8 * math.cos(a), eye_dy=1.8 * math.sin(a) - 0.5,
               mouth=0.05)
    for i in range(1, 8):  # bored: lids drop
        mascot(f"zub_bored_f{i:02d}", 40, lid=0.12 * (i - 1), eye_dy=0.3 * i, mouth=-0.1)
    mascot("zub_timepassing", 40, eye_dy=-1.5, eye_dx=1.5, mouth=0,
           extra=f'<circle cx="34" cy="8" r="5" fill="{WHITE}" stroke="{INK}"/>'
                 f'<path d="M34,5 L34,8 L36,9" stroke="{INK}" fill="none"/>')
    for i in range(8):  # tutorial blink, large
        lid = [0, 0.3, 0.7, 1, 1, 0.7, 0.3, 0][i]
        mascot(f"anim_blink{i:02d}", 140, lid=lid, mouth=0.6)

    # Conversation bubbles and rows (304 points wide).
    # The question is written on it in white.
    bubble("question-background", 30, 30, GREEN, GREEN_DARK, r=8)
    svg("flexible-quote-left", 14, 12,
        f'<path d="M6,0 Q0,2 0,8 L0,12 L6,12 L6,6 L3,6 Q3,3 6,2 Z M14,0 Q8,2 8,8 L8,12 L14,12 L14,6 '
        f'L11,6 Q11,3 14,2 Z" fill="{GREEN}"/>')
    # The closing quote's picture is taller than its mark, so that the mark, placed by the bottom
    # of the picture, ends level with the last line of the question and clear of the card below.
    svg("flexible-quote-right", 14, 20,
        f'<g transform="rotate(180 7 6)"><path d="M6,0 Q0,2 0,8 L0,12 L6,12 L6,6 L3,6 Q3,3 6,2 Z '
        f'M14,0 Q8,2 8,8 L8,12 L14,12 L14,6 L11,6 Q11,3 14,2 Z" fill="{GREEN}"/></g>')
    for name, fill in (("conversation-list-background", WHITE),
                       ("conversation-list-background-highlight", "#e3f1e5")):
        svg(name, 304, 10, f'<rect width="304" height="10" fill="{fill}"/>'
            '<rect width="304" height="1" fill="#dedede"/>'
            '<rect width="1" height="10" fill="#d8d8d8"/><rect x="303" width="1" height="10" fill="#d8d8d8"/>')
    svg("subview-shadow", 304, 6, '<rect width="304" height="6" fill="url(#g)"/>',
        gradient("g", "#00000030", "#00000000"))
    for name, fill in (("answer-background", WHITE), ("answer-background-highlight", "#e3f1e5")):
        svg(name, 304, 41, rrect(0.5, 0.5, 303, 40, 8, fill, "#d0d0d0"))
    svg("answer-background-top", 304, 41, rrect(0.5, 0.5, 303, 60, 8, WHITE, "#d0d0d0"))
    # The top of the options screen's cards.
    svg("answer-background-top-alternate", 304, 12, rrect(0.5, 0.5, 303, 30, 7, WHITE, "#d0d0d0"))
    for name, fill in (("answer-background-bottom", WHITE), ("subview-footer", "#fafafa")):
        svg(name, 304, 20, f'<rect x="0.5" y="-10" width="303" height="29.5" rx="8" fill="{fill}" stroke="#d0d0d0"/>')
    # A faint grey mascot in the corner of a card's footer.
    svg("subview-footer-watermark", 24, 24,
        '<path d="M12,6.5 L14.6,2.8" stroke="#cdcdcd" stroke-width="1.3" stroke-linecap="round"/>'
        '<circle cx="14.8" cy="2.6" r="1.6" fill="#d9d9d9"/>'
        '<circle cx="12" cy="14.5" r="8" fill="#e6e6e6" stroke="#d3d3d3" stroke-width="1"/>'
        '<circle cx="9.2" cy="13.3" r="1.9" fill="#ffffff"/><circle cx="14.8" cy="13.3" r="1.9" fill="#ffffff"/>'
        '<circle cx="9.2" cy="13.4" r="0.9" fill="#bdbdbd"/><circle cx="14.8" cy="13.4" r="0.9" fill="#bdbdbd"/>'
        '<path d="M9.6,17.6 Q12,19.2 14.4,17.6" fill="none" stroke="#c4c4c4" stroke-width="1.1" '
        'stroke-linecap="round"/>')
    # Rating pills. The buttons touch and centre their bold 11-point titles between 24 points
    # from the left and 2 from the right, so each pill is drawn round its own title: the mark
    # 7 points before the title's first letter, 8.5 points from the pill's edge to the mark and
    # from the title's end to the edge. The pills are 12 points apart.
    pills = {
        "good-answer": (GREEN, 1.5, 110, lambda ink: (
            f'<path d="M11,23 L16,28 L25,17" fill="none" stroke="{ink}" stroke-width="3" '
            'stroke-linecap="round" stroke-linejoin="round"/>')),
        "bad-answer": ("#d33a2c", 10.5, 96.5, lambda ink: (
            f'<path d="M20,18 L29,27 M29,18 L20,27" stroke="{ink}" stroke-width="3" '
            'stroke-linecap="round"/>')),
    }
    for base, (ink, x, width, mark) in pills.items():
        for suffix, fill in (("", "#f7f7f7"), ("-highlight", ink)):
            svg(base + suffix, 114, 44, rrect(x, 6.5, width, 31, 15.5, fill, "#cfcfcf") +
                mark(WHITE if suffix else ink))
    for position, radius in (("first", (8, 0)), ("middle", (0, 0)), ("last", (0, 8)), ("only", (8, 8))):
        # Their titles are white.
        for suffix, fill in (("", "#4f9fd6"), ("-highlight", "#2f7fb8")):
            top, bottom = radius
            path = (f'M0.5,{top + 0.5} Q0.5,0.5 {top + 0.5},0.5 L{303.5 - top},0.5 Q303.5,0.5 303.5,{top + 0.5} '
                    f'L303.5,{43.5 - bottom} Q303.5,43.5 {303.5 - bottom},43.5 L{bottom + 0.5},43.5 '
                    f'Q0.5,43.5 0.5,{43.5 - bottom} Z')
            svg(f"btw-{position}{suffix}", 304, 44, f'<path d="{path}" fill="{fill}" stroke="#2a6f9f"/>')
    # The face is 30 points high inside the button's 44, so it stays within its card.
    svg("grey-button", 15, 44, rrect(0.5, 7.5, 14, 29, 6, "#9a9a9a", "#8a8a8a"))
    # "chevron" sits on the blue by-the-way buttons, "chevron-inverse" on light rows.
    for name, ink in (("chevron", "#dcecf8"), ("chevron-highlight", WHITE),
                      ("chevron-inverse", GREY), ("chevron-inverse-highlight", GREEN_DARK)):
        chevron(name, 10, 14, ink)
    chevron("chevron-minimal", 8, 13, "#b0b0b0", sw=2)
    for name, ink in (("bottom-chevron", GREY), ("bottom-chevron-highlight", GREEN_DARK)):
        chevron(name, 14, 22, ink, sw=3)
    for name, fill in (("map", "#f7f7f7"), ("map-highlight", "#dff0e1")):
        svg(name, 63, 44, rrect(1, 4, 61, 36, 8, fill, "#cfcfcf") +
            f'<path d="M31.5,11 C25,11 22,16 22,20 C22,26 31.5,34 31.5,34 C31.5,34 41,26 41,20 '
            f'C41,16 38,11 31.5,11 Z" fill="#d33a2c"/><circle cx="31.5" cy="20" r="3.5" fill="{WHITE}"/>')
    svg("map_pin", 26, 36,
        f'<path d="M13,1 C6,1 2,6 2,12 C2,21 13,35 13,35 C13,35 24,21 24,12 C24,6 20,1 13,1 Z" '
        f'fill="#d33a2c" stroke="#9c2a20"/><circle cx="13" cy="12" r="4" fill="{WHITE}"/>')

    # Entity list placeholders (41 x 41) and the image placeholder.
    kinds = {"atm_list": "square", "bar_list": "triangle", "book_list": "square",
             "business_list": "square", "cafe_list": "circle", "car_park_list": "square",
             "cinema_list": "triangle", "event_list": "circle", "movie_list": "triangle",
             "music_album_list": "note", "music_track_list": "note", "person_list": "person",
             "petrol_station_list": "square", "recipe_list": "circle", "restaurant_list": "circle",
             "shopping_list": "square", "toilet_list": "circle", "venue_list": "triangle",
             "wine_list": "triangle", "generic_list": "circle"}
    for name, kind in kinds.items():
        placeholder(name, 41, 41, kind)
    placeholder("generic_detail", 60, 60, "square")

    # Cards.
    svg("time-background", 301, 154, '<rect width="301" height="154" fill="url(#g)"/>',
        gradient("g", "#3a3a3b", "#1f1f1f"))
    # The clock's two dots, placed between the hours and the minutes as they are written.
    svg("time-separator", 8, 30, rrect(0, 0, 8, 8, 2, "url(#d)") + rrect(0, 22, 8, 8, 2, "url(#d)"),
        gradient("d", "#4fb85b", "#2a7a36"))
    svg("time-gradient", 4, 64, '<rect width="4" height="64" fill="url(#g)"/>',
        gradient("g", "#4fb85b", "#1f5e2a"))

    # Help panel and tutorial.
    # A white sheet whose bottom 71 points look like the conversation bar (with its hairline and
    # the start of its shadow), so the closed panel lies over the bar unnoticed.
    svg("help-background", 320, 300, f'<rect width="320" height="229" fill="{WHITE}"/>'
        '<rect y="229" width="320" height="64" fill="url(#g)"/>'
        '<rect y="292" width="320" height="1" fill="#b5b5b5"/>'
        '<rect y="293" width="320" height="7" fill="url(#s)"/>',
        gradient("g", "#eef7ef", "#e2e2e2") + shadow_fade)
    # Between the page's top (67) and the question table (117).
    bubble("help-bubble", 270, 44, "#fffdf3", "#d9d2b0", r=12, shadow=True)
    for name, fill in (("tutorial-close", WHITE), ("tutorial-close-highlight", "#dff0e1"),
                       ("tutorial-welcome-close", WHITE), ("tutorial-welcome-close-highlight", "#dff0e1")):
        svg(name, 50, 50, f'<circle cx="25" cy="25" r="22" fill="{fill}" stroke="#bdbdbd" stroke-width="2"/>'
            + stop_glyph(25, 25)(INK))
    # A light card with a handle at the top, 5 points below the picture's top edge.
    svg("tutorial-page", 310, 60, rrect(0.5, 5.5, 309, 54, 10, "#f3f1f1", "#c9c7c7") +
        '<path d="M1,46 L1,15.5 Q1,6 10.5,6 L299.5,6 Q309,6 309,15.5 L309,46 Z" fill="url(#h)"/>'
        '<rect x="135" y="17" width="40" height="5" rx="2.5" fill="#dcdada"/>',
        gradient("h", WHITE, "#f3f1f1"))
    bubble("tutorial-page-bubble", 264, 40, "#fffdf3", "#d9d2b0", r=10)
    bubble("tutorial-questionlist-bubble", 300, 40, "#fffdf3", "#d9d2b0", r=10)
    # Example questions: green bubbles 40 points high in rows of 50, rounded as the list's bubble.
    for name, fill, stroke in (("tutorial-question-cell", GREEN, GREEN_DARK),
                               ("tutorial-question-cell-highlight", GREEN_DARK, "#235f2c")):
        svg(name, 288, 50, rrect(0.5, 5.5, 287, 39, 10, fill, stroke))
    for name, fill in (("tutorial-ribbon", GREEN), ("tutorial-ribbon-highlight", GREEN_DARK)):
        svg(name, 200, 40, f'<path d="M0,0 L197,0 L200,3 L200,40 L0,40 L12,20 Z" fill="{fill}"/>')
    svg("tutorial-welcome", 320, 460, '<rect width="320" height="460" fill="url(#g)"/>',
        gradient("g", "#e9f6eb", WHITE))
    svg("tutorial-audio-speaker", 60, 60, speaker_glyph(27, 30, True, 1.4)(GREEN_DARK))
    # A finger tapping the mascot at the top of a small conversation.
    svg("tutorial-thanks-help", 136, 120,
        '<rect x="4.5" y="10.5" width="127" height="99" rx="12" fill="#ffffff" stroke="#c9c7c7" stroke-width="1"/>'
        '<path d="M5,40 L5,22.5 Q5,11 16.5,11 L119.5,11 Q131,11 131,22.5 L131,40 Z" fill="url(#b)"/>'
        '<rect x="5" y="40" width="126" height="1" fill="#b5b5b5"/>'
        '<rect x="16" y="54" width="70" height="8" rx="4" fill="#e6e4e4"/>'
        '<rect x="16" y="68" width="96" height="8" rx="4" fill="#e6e4e4"/>'
        '<rect x="16" y="82" width="58" height="8" rx="4" fill="#e6e4e4"/>'
        '<path d="M68,20 L70.5,15.5" stroke="#2b7a37" stroke-width="1.4"/>'
        '<circle cx="71" cy="15" r="1.8" fill="#f2c230"/>'
        '<circle cx="68" cy="27" r="10" fill="url(#m)" stroke="#2b7a37" stroke-width="1"/>'
        '<circle cx="64" cy="25" r="2.8" fill="#ffffff"/><circle cx="64" cy="25" r="1.3" fill="#333333"/>'
        '<circle cx="72" cy="25" r="2.8" fill="#ffffff"/><circle cx="72" cy="25" r="1.3" fill="#333333"/>'
        '<path d="M64.5,31 Q68,33 71.5,31" fill="none" stroke="#333333" stroke-width="1.1" stroke-linecap="round"/>'
        '<circle cx="68" cy="27" r="15" fill="none" stroke="#3fa34d" stroke-width="1.5" opacity="0.55"/>'
        '<circle cx="68" cy="27" r="20" fill="none" stroke="#3fa34d" stroke-width="1" opacity="0.3"/>'
        '<path d="M78,38 C78,34 83,34 83,38 L83,47 C83,44 88,44 88,47 L88,49 C88,46 93,46 93,49 L93,51 '
        'C93,48 98,48 98,51 L98,63 C98,71 94,76 86,76 L82,76 C77,76 74,73 71,68 L64,57 C62,54 66,51 69,54 '
        'L78,61 Z" fill="#f7d9bf" stroke="#8a6a55" stroke-width="1.2" stroke-linejoin="round"/>',
        gradient("b", "#fafafa", "#e2e2e2") + gradient("m", "#6cc870", GREEN))
    for base in ("page-new", "page-home", "page-general"):
        svg(base, 10, 10, f'<circle cx="5" cy="5" r="3.5" fill="#c4c4c4"/>')
        svg(base + "-selected", 10, 10, f'<circle cx="5" cy="5" r="4" fill="{GREEN}"/>')

    # Browser errors.
    svg("error_background", 16, 16, f'<rect width="16" height="16" fill="#f4f4f4"/>'
        '<rect width="8" height="8" fill="#efefef"/><rect x="8" y="8" width="8" height="8" fill="#efefef"/>')
    mascot("error_shock", 78, eye_dy=-1, mouth=-0.2, lid=0)
    pictures["error_shock"] = pictures["error_shock"].replace('width="78" height="78"', 'width="78" height="77"').replace('viewBox="0 0 78 78"', 'viewBox="0 0 78 77"')
    mascot("error_unhappy", 78, eye_dy=1.5, mouth=-1, lid=0.3)
    pictures["error_unhappy"] = pictures["error_unhappy"].replace('width="78" height="78"', 'width="78" height="77"').replace('viewBox="0 0 78 78"', 'viewBox="0 0 78 77"')
    svg("error_bubble", 40, 30, f'<path d="M9.5,6.5 L14,0.5 L18.5,6.5 L31.5,6.5 Q39.5,6.5 39.5,14.5 '
        f'L39.5,21.5 Q39.5,29.5 31.5,29.5 L8.5,29.5 Q0.5,29.5 0.5,21.5 L0.5,14.5 Q0.5,6.5 8.5,6.5 Z" '
        f'fill="{WHITE}" stroke="#cfcfcf"/>')

    # About rows: grey and blue icons.
    icons = {
        "zub": lambda ink: f'<circle cx="14.5" cy="15.5" r="9" fill="{ink}"/><circle cx="11.5" cy="13.5" r="2" fill="{WHITE}"/><circle cx="17.5" cy="13.5" r="2" fill="{WHITE}"/>',
        "privacy": lambda ink: f'<rect x="8" y="13" width="13" height="11" rx="2" fill="{ink}"/><path d="M10.5,13 L10.5,9.5 A4,4 0 0 1 18.5,9.5 L18.5,13" fill="none" stroke="{ink}" stroke-width="2"/>',
        "credits": lambda ink: f'<path d="M14.5,4 L17.3,11 L24.5,11.5 L19,16.2 L20.7,23.5 L14.5,19.5 L8.3,23.5 L10,16.2 L4.5,11.5 L11.7,11 Z" fill="{ink}"/>',
    }
    for icon, glyph in icons.items():
        svg(f"grey-{icon}", 29, 29, glyph(GREY))
        svg(f"blue-{icon}", 29, 29, glyph(BLUE))


def main():
    build()
    os.makedirs(OUT, exist_ok=True)
    for name, text in pictures.items():
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(text)
    print(f"wrote {len(pictures)} pictures to {OUT}")


if __name__ == "__main__":
    sys.exit(main())
