"""The running Ostrel window as a screen reader or outside UI automation sees it over AT-SPI, driven only
through the accessibility interfaces (the Tab key aside):
  every control shown on the home screen, the rail, the region list and the account page has a control's
  role, a non-empty name in the locale's language and a Tab stop; Tab reaches each control of the home
  screen and the rail; the rates carry their figures;
  the connect button is a push button named after its action with the status as its description, and
  pressing it connects and then disconnects;
  the node card opens the region list of radio buttons, a pressed region becomes the checked one and
  the card names it after going back; the rail opens the account page and comes home.
Usage: accessibility_walk.py <translations folder> <locale>
Runs against the one application named Ostrel on the session's accessibility bus."""
import json
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TEXTS = json.load(open(f"{sys.argv[1]}/{sys.argv[2]}.json", encoding="utf-8"))
CONTROL_ROLES = {"push button", "check box", "radio button", "toggle button", "link", "menu item", "page tab",
                 "list item", "entry", "password text", "combo box", "slider", "spin button"}
PRESS_ACTIONS = ("press", "toggle", "click", "activate")
RATE = re.compile(r"^\d+(\.\d+)? \S+/s$")
problems = []


def text(key):
    return TEXTS[key]


def untranslated(value):
    """A translation key shown as written although the locale has a text for it."""
    return value in TEXTS and TEXTS[value] != value


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    try:
        print("--- shown now:", file=sys.stderr)
        for node in shown(app):
            print(f"  {node.getRoleName()} {node.name!r} {node.description!r}", file=sys.stderr)
    except (NameError, GLib.Error):  # before the application was found, or gone
        pass
    sys.exit(1)


def step(message):
    print(f"- {message}", flush=True)


def eventually(what, probe, seconds=20):
    until = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except GLib.Error:  # an object went away while a screen changed
            value = None
        if value:
            return value
        if time.monotonic() >= until:
            fail(f"{what} (waited {seconds} s)")
        time.sleep(0.2)


def state(node, which):
    return node.getState().contains(which)


def shown(root):
    """Every node shown below root, depth first."""
    for child in root:
        if child is not None and state(child, pyatspi.STATE_SHOWING):
            yield child
            yield from shown(child)


def actions(node):
    try:
        interface = node.queryAction()
    except NotImplementedError:
        return []
    return [interface.getName(i).lower() for i in range(interface.nActions)]


def is_control(node):
    return state(node, pyatspi.STATE_FOCUSABLE) or any(a in PRESS_ACTIONS for a in actions(node))


def controls():
    return [node for node in shown(app) if is_control(node)]


def find(name, role="push button"):
    return next((n for n in shown(app) if n.name == name and n.getRoleName() == role), None)


def control(name, role="push button", seconds=20):
    return eventually(f"no {role} named {name!r}", lambda: find(name, role), seconds)


def press(node):
    names = actions(node)
    index = next((i for i, a in enumerate(names) if a in PRESS_ACTIONS), None)
    if index is None:
        fail(f"{node.name!r} has no action to press ({names})")
    node.queryAction().doAction(index)


def check_controls(where):
    """Records every shown control without a name, with a name not in the locale's language, with a
    role that is no control's, or without a Tab stop."""
    for node in controls():
        role, name, description = node.getRoleName(), node.name.strip(), node.description
        what = f"{where}: {role} {name!r}"
        if not name:
            problems.append(f"{where}: a {role} without a name")
        elif untranslated(name):
            problems.append(f"{what} is named by its translation key")
        if untranslated(description):
            problems.append(f"{what} has the untranslated description {description!r}")
        if role not in CONTROL_ROLES:
            problems.append(f"{what} has no control's role")
        if not state(node, pyatspi.STATE_FOCUSABLE):
            problems.append(f"{what} takes no keyboard focus")


def focused_name():
    return next((n.name for n in shown(app) if state(n, pyatspi.STATE_FOCUSED)), None)


def tab_reaches_every_control(where):
    wanted = {n.name for n in controls()}
    reached = set()
    for _ in range(3 * len(wanted)):
        before = focused_name()
        subprocess.run(["xdotool", "key", "Tab"], check=True, timeout=10)
        reached.add(eventually("Tab moved the focus nowhere",
                               lambda: (name := focused_name()) and name != before and name, 5))
        if wanted <= reached:
            return
    problems.append(f"{where}: Tab never reaches {sorted(wanted - reached)}")


def report(where):
    if problems:
        fail(f"{where}:\n  " + "\n  ".join(problems))


# Calls wait for a busy window rather than failing after the default 0.8 s.
pyatspi.setTimeout(10000, 30000)
step("the application on the accessibility bus")
desktop = pyatspi.Registry.getDesktop(0)
app = eventually("Ostrel is not on the accessibility bus",
                 lambda: next((a for a in desktop if a is not None and a.name == "Ostrel"), None), 30)
app.setCacheMask(pyatspi.cache.NONE)  # every read asks the window, never a copy of an earlier answer
button = control(text("连接"))

step("home screen and rail: names, roles, Tab stops, rates")
check_controls("home")
for key in ("首页", "我的"):
    control(text(key))
for key in ("上传", "下载"):
    rate = control(text(key), "label")
    if not RATE.match(rate.description):
        problems.append(f"home: the rate {rate.name!r} describes no figure ({rate.description!r})")
tab_reaches_every_control("home")
report("home screen")

step("the connect button connects and disconnects through its press action")
if button.description != "Stopped":
    fail(f"the connect button describes {button.description!r}, not the status Stopped")
press(button)
eventually("the button did not turn into Disconnect / Started",
           lambda: button.name == text("断开连接") and button.description == "Started", 40)

step("the node card opens the region list; a region pressed becomes the checked one")
card = control(text("切换节点"))
press(card)
regions = [control(text(key), "radio button") for key in ("香港", "日本")]
check_controls("region list")
report("region list")
target = next(r for r in regions if not state(r, pyatspi.STATE_CHECKED))
chosen = target.name  # read now: the list is gone once back home
press(target)
eventually(f"{chosen!r} did not become the checked region", lambda: state(target, pyatspi.STATE_CHECKED), 30)
checked = [r.name for r in regions if state(r, pyatspi.STATE_CHECKED)]
if checked != [chosen]:
    fail(f"checked regions {checked}, not only {chosen!r}")
press(control(text("返回")))
eventually(f"back home, the card does not name {chosen!r}", lambda: card.description == chosen)

step("pressed again, the connect button disconnects")
press(button)
eventually("the button did not turn back into Connect / Stopped",
           lambda: button.name == text("连接") and button.description == "Stopped", 30)

step("the rail opens the account page and comes home")
press(control(text("我的")))
control(text("关于我们"))
check_controls("account page")
report("account page")
press(control(text("首页")))
control(text("连接"))
print("walk: passed")
