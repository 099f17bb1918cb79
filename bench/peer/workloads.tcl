# tclsh workloads.tcl WORKLOAD COUNT: the Tcl form of workloads.kv.
proc fib {n} {
    if {$n < 2} { return $n }
    return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]
}

proc run {workload count} {
    switch -- $workload {
        startup {
            puts $count
        }
        arithmetic {
            set s 0
            for {set i 1} {$i <= $count} {incr i} { set s [expr {$s + $i * 2 + 1}] }
            puts $s
        }
        real {
            set x 0
            for {set i 1} {$i <= $count} {incr i} { set x [expr {$x * 0.5 + $i / 4.0}] }
            puts [expr {round($x)}]
        }
        strings {
            set items ""; set words ""; set lines ""
            for {set i 1} {$i <= $count} {incr i} {
                append items $i ","
                append words "w$i "
                append lines $i "\n"
            }
            set n 0
            foreach t [split [string trimright $items ,] ,] { incr n }
            foreach t [regexp -all -inline {\S+} $words] { incr n }
            foreach t [split [string trimright $lines \n] \n] { incr n }
            puts $n
        }
        arrays {
            for {set i 1} {$i <= $count} {incr i} { set a(k$i) $i }
            set s 0
            for {set i 1} {$i <= $count} {incr i} { set s [expr {$s + $a(k$i)}] }
            puts $s
        }
        calls { puts [fib $count] }
        switch {
            set fruit [split "apple,banana,cherry,date,elder" ,]
            set n 0
            for {set i 1} {$i <= $count} {incr i} {
                switch -- [lindex $fruit [expr {$i % 5}]] {
                    apple { incr n 1 }
                    banana { incr n 2 }
                    cherry { incr n 3 }
                    date { incr n 4 }
                    default { incr n 5 }
                }
            }
            puts $n
        }
        chunks {
            set text "the quick brown fox jumps over the lazy dog"
            set list "alpha,beta,gamma,delta,epsilon,zeta,eta,theta"
            set n 0
            for {set i 1} {$i <= $count} {incr i} {
                if {[string index $text [expr {$i % 43}]] eq "o"} { incr n }
                if {[lindex [split $list ,] [expr {$i % 8}]] eq "eta"} { incr n }
            }
            puts $n
        }
        numbertext {
            set n 0
            for {set i 1} {$i <= $count} {incr i} {
                set t "$i"
                set n [expr {$t + 1}]
                set m [expr {"12" + $n}]
            }
            puts "$n $m"
        }
    }
}

run [lindex $argv 0] [lindex $argv 1]
