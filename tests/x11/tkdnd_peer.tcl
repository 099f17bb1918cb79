# The other side of the drag cases: a Tk window with tkdnd whose left half
# drags text, whose right half drags two files (the paths are the
# arguments) and which takes drops anywhere. It prints one line for each
# drag it ends and each drop it takes.
package require tkdnd
wm geometry . 300x100+600+0
wm title . "tkdnd peer"
label .text -text "text" -bg yellow -width 20
label .files -text "files" -bg cyan -width 20
pack .text .files -side left -fill both -expand 1
set files $argv

proc say {line} {
    puts $line
    flush stdout
}

tkdnd::drag_source register .text DND_Text
bind .text <<DragInitCmd>> {list {copy move} DND_Text "dragged \u00e9t\u00e9 text"}
tkdnd::drag_source register .files DND_Files
bind .files <<DragInitCmd>> {list {copy move} DND_Files $::files}
# tkdnd reports no action when its drag ends on X: the target's
# XdndFinished tells it.
set finished none
rename ::tkdnd::xdnd::_HandleXdndFinished ::tkdnd::xdnd::_HandleXdndFinishedAsTkdnd
proc ::tkdnd::xdnd::_HandleXdndFinished {event} {
    if {[dict exists $event action]} {
        set ::finished "[dict get $event accept] [dict get $event action]"
    }
    ::tkdnd::xdnd::_HandleXdndFinishedAsTkdnd $event
}
foreach source {.text .files} {
    bind $source <<DragEndCmd>> {say "ended $::finished"; set ::finished none}
}

# The action a drop takes is PEER_TAKES (copy when unset): tkdnd shows a
# target no action the source asks for.
set takes copy
if {[info exists env(PEER_TAKES)]} {
    set takes $env(PEER_TAKES)
}
foreach target {.text .files} {
    tkdnd::drop_target register $target *
    bind $target <<DropPosition>> {return $::takes}
    bind $target <<Drop>> {say "dropped $::takes [list %T] [list %D]"; return $::takes}
}
# Ready once the window shows and takes drops.
tkwait visibility .files
update
say ready
