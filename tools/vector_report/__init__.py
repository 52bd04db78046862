"""The report on both programs: the debug configuration taken apart one step
at a time, measured in interleaved rounds, with intervals and verdicts.

    configurations  the ladder of builds, the steps between them, the comparisons
    output          reading the programs' timed lines
    record          the results record: what one run measured, to and from JSON
    statistics      medians, their intervals, paired ratios and verdicts
    blocks          the rounds as blocks: layout effects, Friedman, variance
                    shares, the crossing contrast by exact permutation
    analysis        each line per configuration, the steps, the comparisons
    code            what the compiler made of each loop, from the binary
    measuring       building, the order of the runs, running them
    machine         what the machine is and how noisy it was
    charts          the gnuplot charts
    benchmarks      the Google Benchmark cross-check
    cells           how a figure is printed in a table cell
    document        report.md
    main            the entry point: python3 tools/report.py
"""
