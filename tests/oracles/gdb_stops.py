# Run inside gdb-multiarch (source'd after "target remote"): visits the stops of a plan and prints, for
# each, the program counter, what the debugger's variables window should show for each expression as
# gdb reads it, and the program counters that source-level steps reach. The plan is JSON in the file
# named by the convenience variable $plan:
#   {"stops": [{"at": "name or file:line", "exprs": [...], "steps": n}], "rows": [line-row addresses],
#    "final": "name or 0xaddress", "final_exprs": [...]}
# Output lines start with "@@ "; "@@ AT" says where each stop was taken (a line as its address).
import json
import re

import gdb


def hexw(v, digits):
    return "%0*X" % (digits, v)


def scientific(x, digits):
    """A float or a double as the window writes it: scientific, upper case, NaN named."""
    if x != x:
        return "[Not a Number]"
    return "%.*E" % (digits, x)


def synthetic(v):
    """A pointer the compiler replaced by the object it points to: gdb has no value for it."""
    return v.type.strip_typedefs().code == gdb.TYPE_CODE_PTR and "<synthetic pointer>" in str(v)


def partly_kept(v):
    """Whether a structure or union gdb has as optimised out still has a member it can show."""
    t = v.type.strip_typedefs()
    if t.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        return False
    for f in t.fields():
        m = v[f]
        if not m.is_optimized_out or partly_kept(m):
            return True
    return False


def optimised_pointer(expr):
    """Whether expr is "*name" (or "**name") of a name gdb has as optimised away."""
    name = expr.lstrip("*")
    if name == expr or not re.fullmatch(r"[A-Za-z_]\w*", name):
        return False
    try:
        return gdb.parse_and_eval(name).is_optimized_out
    except gdb.error:
        return False


def shown(expr):
    """The text the variables window shows after " : ", built from gdb's value."""
    try:
        try:
            v = gdb.parse_and_eval(expr)
        except gdb.MemoryError:
            return "[Unknown]"  # a pointer on the way could not be read: no object to show
        if v.is_optimized_out:
            # gdb says so of a structure some of whose members are kept: the window has no whole to show.
            return "[Unknown]" if partly_kept(v) else "[Out Of Scope]"
        # An implicit pointer has no value to show (README); what it points to has.
        if synthetic(v):
            return "[Unknown]"
        t = v.type.strip_typedefs()
        code = t.code
        size = t.sizeof
        if code == gdb.TYPE_CODE_PTR:
            return "$" + hexw(int(v) & 0xFFFFFFFF, 8)
        if code == gdb.TYPE_CODE_ARRAY:
            if v.address is None:  # held in registers, or computed: no address to stand for
                return "[Out Of Scope]"
            return "$" + hexw(int(v.address) & 0xFFFFFFFF, 8)
        if code == gdb.TYPE_CODE_ENUM:
            n = int(v)
            for f in t.fields():
                if f.enumval == n:
                    return f.name
            return "[Unknown Enum Value] $" + hexw(n & 0xFFFFFFFF, 8)
        if code == gdb.TYPE_CODE_BOOL:
            return "True" if int(v) else "False"
        if code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
            # The window shows the first eight bytes from where the object starts.
            if v.address is None:  # held in registers or in pieces: its bytes as gdb assembled them
                byte = gdb.lookup_type("unsigned char")
                data = bytes(int(v.cast(byte.array(size - 1))[i]) for i in range(min(size, 8)))
                data += bytes(8 - len(data))
            else:
                data = gdb.selected_inferior().read_memory(int(v.address), 8).tobytes()
            kind = "[Structure]" if code == gdb.TYPE_CODE_STRUCT else "[Union]"
            return kind + " : $" + " ".join(hexw(b, 2) for b in data)
        if code == gdb.TYPE_CODE_FLT:
            return scientific(float(v), 8 if size == 4 else 16)
        if code == gdb.TYPE_CODE_INT and size == 8:
            data = (int(v) & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "big")
            return "$" + " ".join(hexw(b, 2) for b in data) + "  [untyped]"
        if code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR):
            n = int(v)
            digits = 2 * size
            if n < 0:
                return "-$" + hexw(-n, digits)
            return "$" + hexw(n & ((1 << (8 * size)) - 1), digits)
        return "[gdb type " + str(t) + "]"
    except gdb.error as e:
        if "optimized out" in str(e):
            if optimised_pointer(expr):
                return "[Out Of Scope]"  # what a pointer optimised away points to: optimised away too
            return "[Unknown]"  # in part optimised away: no whole value
        if str(e).startswith("No symbol"):
            return "[No Symbol]"  # the window's [Out Of Scope] (defined elsewhere) or [Unknown] (nowhere)
        return "[gdb error " + str(e) + "]"


def pc():
    return int(gdb.parse_and_eval("$pc")) & 0xFFFFFFFF


def address_of(at):
    """A function name as it is; "file:line" as the address gdb gives the line."""
    if ":" not in at:
        return at
    out = gdb.execute("info line " + at, to_string=True)
    m = re.search(r"(?:starts at|is at) address (0x[0-9a-f]+)", out)
    return m.group(1) if m else at


def run_to(at):
    gdb.execute("tbreak *" + at, to_string=True)
    gdb.execute("continue", to_string=True)


def main():
    plan = json.load(open(str(gdb.parse_and_eval("$plan").string())))
    rows = set(plan["rows"])
    for stop in plan["stops"]:
        at = address_of(stop["at"])
        print("@@ AT " + at)
        run_to(at)
        print("@@ STOP " + hexw(pc(), 8))
        for e in stop["exprs"]:
            print("@@ EXPR " + e + " : " + shown(e))
        for _ in range(stop.get("steps", 0)):
            gdb.execute("stepi", to_string=True)
            for _ in range(100000):
                if pc() in rows:
                    break
                gdb.execute("stepi", to_string=True)
            print("@@ STEP " + hexw(pc(), 8))
    run_to(plan["final"])
    print("@@ FINAL " + hexw(pc(), 8))
    for e in plan["final_exprs"]:
        print("@@ EXPR " + e + " : " + shown(e))


main()
