// The page's side of the simulated table: it asks the local server for the table, the
// odds of the values typed and the records, starts and stops runs, and draws the run in
// progress from the server's event stream as each spin is booked.
//
// Every request but the page's own files carries the token of the URL the server
// printed; the event stream and the links to a run's files carry it in their query,
// since a browser sends no header of its own with them.
'use strict';

(function () {
    const token = new URLSearchParams(window.location.search).get('token') || '';
    const form = document.getElementById('settings');
    const strategy = document.getElementById('option_menu_strategy');
    const unitSelect = document.getElementById('option_menu_base_unit');
    const speedSelect = document.getElementById('speed');
    const startButton = document.getElementById('start');
    const stopButton = document.getElementById('stop');
    const startMessage = document.getElementById('start_message');
    const fields = ['option_menu_base_unit', 'balance', 'goal', 'max_loss'];
    const serverField = {base_unit: 'option_menu_base_unit', balance: 'balance', goal: 'goal',
                         max_loss: 'max_loss'};
    const ODDS_DELAY_MS = 150;
    // The grammar of an amount, the server's and the command's: ASCII digits, at most one
    // point, an optional exponent. parseFloat alone would read '100_0' as 100.
    const AMOUNT = /^[ \t\r\n]*[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \t\r\n]*$/;

    // What the browser tests and the benchmark read back: when the page became usable,
    // how long each booked spin took to reach the page and its chart, and for each run
    // how many spins it drew over how long.
    const state = {ready: false, readyAt: null, drawnSpins: 0, delays: [], arrivals: [], runs: [],
                   playing: false, table: null};
    window.quintaraPage = state;

    function api(path, options) {
        const init = Object.assign({headers: {}}, options || {});
        init.headers['X-Quintara-Token'] = token;
        return fetch(path, init).then(function (response) {
            return response.json().then(function (body) {
                return {ok: response.ok, status: response.status, body: body};
            });
        });
    }

    function withToken(path) {
        return path + (path.indexOf('?') < 0 ? '?' : '&') + 'token=' + encodeURIComponent(token);
    }

    function percent(p) {
        return (100 * p).toFixed(4) + ' %';
    }

    function money(value) {
        return Number(value).toFixed(2);
    }

    function signed(value) {
        return value > 0 ? '+' + money(value) : money(value);
    }

    function setFigure(element, text, value) {
        element.textContent = text;
        element.dataset.value = value === null || value === undefined ? '' : String(value);
    }

    // The fields' own messages (the plan's checks and the server's answers), shown beside
    // them; a field the server refused keeps that message until it changes.
    const serverMessages = {};

    function showMessages() {
        fields.forEach(function (id) {
            const element = document.getElementById(id);
            const text = element.validationMessage || serverMessages[id] || '';
            document.querySelector('.message[data-for="' + id + '"]').textContent = text;
        });
    }

    function plans() {
        return (state.table && state.table.plans) || [];
    }

    function playable() {
        return plans().indexOf(strategy.value) >= 0;
    }

    function showPlan() {
        const note = document.getElementById('strategy_note');
        note.textContent = playable() ? '' :
            strategy.value + ' is not played by this simulated table; only ' +
            plans().join(', ') + ' can be started here.';
        updateButtons();
    }

    function updateButtons() {
        startButton.disabled = !state.ready || state.playing || !playable();
        stopButton.disabled = !state.playing;
    }

    // Odds while typing.

    let oddsTimer = null;
    let oddsAsked = 0;

    function scheduleOdds() {
        clearTimeout(oddsTimer);
        oddsTimer = setTimeout(askOdds, ODDS_DELAY_MS);
    }

    function oddsQuery() {
        const query = new URLSearchParams();
        query.set('base_unit', unitSelect.value);
        ['balance', 'goal', 'max_loss'].forEach(function (id) {
            query.set(id, document.getElementById(id).value);
        });
        return query.toString();
    }

    function askOdds() {
        const oddsState = document.getElementById('odds_state');
        if (strategy.value !== 'Quintara') {
            oddsState.textContent = 'Choose Quintara to see its odds.';
            document.getElementById('odds_figures').hidden = true;
            document.getElementById('odds_end_reasons').hidden = true;
            return;
        }
        const asked = ++oddsAsked;
        api('/api/odds?' + oddsQuery()).then(function (answer) {
            if (asked !== oddsAsked) {
                return;
            }
            if (!answer.ok) {
                showWarnings([]);
                oddsState.textContent = 'No odds: ' + answer.body.error;
                oddsState.dataset.state = 'refused';
                document.getElementById('odds_figures').hidden = true;
                document.getElementById('odds_end_reasons').hidden = true;
                return;
            }
            showOdds(answer.body);
            oddsState.dataset.state = 'shown';
        });
    }

    // What the command would warn of for these values, said beside Start.
    function showWarnings(warnings) {
        const warning = document.getElementById('start_warning');
        warning.hidden = !warnings.length;
        warning.textContent = warnings.length ? 'Warning: ' + warnings.join('; ') + '.' : '';
    }

    function showOdds(body) {
        showWarnings(body.warnings || []);
        const odds = body.odds;
        const best = body.best_unit;
        const table = odds.table;
        document.getElementById('odds_state').textContent =
            'Base unit ' + odds.parameters.base_unit + ', goal line ' + money(odds.goal_line) +
            ', at a table with a maximum stake of ' + money(table.table_max) +
            (table.la_partage ? ', La Partage' : '') + '.';
        setFigure(document.getElementById('odds_probability'), percent(odds.exact_probability),
                  odds.exact_probability);
        setFigure(document.getElementById('odds_expected_result'),
                  signed(odds.expected_result), odds.expected_result);
        const bestElement = document.getElementById('odds_best_unit');
        if (best.exact_best) {
            setFigure(bestElement, best.exact_best.unit + ' at ' +
                      percent(best.exact_best.probability), best.exact_best.unit);
        } else {
            setFigure(bestElement, 'none: ' + best.no_exact_best, null);
        }
        document.getElementById('odds_figures').hidden = false;
        const reasons = document.querySelector('#odds_end_reasons tbody');
        reasons.textContent = '';
        state.table.end_reasons.forEach(function (reason) {
            const row = reasons.insertRow();
            row.dataset.reason = reason[0];
            row.insertCell().textContent = reason[1];
            const cell = row.insertCell();
            setFigure(cell, percent(odds.end_reasons[reason[0]]), odds.end_reasons[reason[0]]);
        });
        document.getElementById('odds_end_reasons').hidden = false;
        const rows = odds.distribution;
        Plotly.react('odds_chart', [{
            type: 'bar',
            x: rows.map(function (row) { return row.balance; }),
            y: rows.map(function (row) { return 100 * row.probability; }),
            marker: {color: rows.map(function (row) {
                return row.reaches_goal ? '#2e7d32' : '#c62828';
            })},
            hovertemplate: 'balance %{x:.2f}: %{y:.4f} %<extra></extra>',
        }], {
            margin: {l: 44, r: 8, t: 6, b: 30},
            xaxis: {title: {text: 'final balance'}},
            yaxis: {title: {text: '%'}},
            showlegend: false,
        }, {displayModeBar: false, responsive: true});
    }

    // The live run.

    const KINDS = [
        ['win', 'won', '#2e7d32', 'triangle-up'],
        ['loss', 'lost', '#c62828', 'triangle-down'],
        ['refund', 'zero, half back', '#ef6c00', 'diamond'],
        ['none', 'no stake', '#808080', 'circle'],
    ];

    let run = null;

    function kindOf(spin) {
        if (spin.la_partage_refund) {
            return 'refund';
        }
        if (!spin.stake) {
            return 'none';
        }
        return spin.net > 0 ? 'win' : 'loss';
    }

    function newRun(event) {
        run = {event: event, spins: [], pending: [], frame: null, firstBooked: null};
        state.runs.push({spins: 0, ms: 0});
        document.querySelector('#spin_log tbody').textContent = '';
        document.getElementById('run_lines').textContent = '';
        const stopLine = document.getElementById('run_stop');
        stopLine.hidden = true;
        stopLine.textContent = '';
        document.getElementById('run_failure').hidden = true;
        document.getElementById('run_state').textContent =
            'Starting a run: base unit ' + event.request.base_unit + ', balance ' +
            money(event.request.balance) + ', goal line ' + money(event.goal_line) +
            ', loss floor ' + money(event.loss_floor) + ' (' + event.speed_text + ')';
        const runState = document.getElementById('run_state');
        delete runState.dataset.run;
        delete runState.dataset.status;
        draw();
    }

    function chartData() {
        const spins = run.spins;
        const traces = [{
            name: 'balance',
            x: [0].concat(spins.map(function (s) { return s.spin; })),
            y: [run.event.request.balance].concat(spins.map(function (s) { return s.balance; })),
            mode: 'lines',
            line: {color: '#1f77b4', width: 2},
            hovertemplate: 'spin %{x}: %{y:.2f}<extra></extra>',
        }];
        KINDS.forEach(function (kind) {
            const these = spins.filter(function (s) { return kindOf(s) === kind[0]; });
            traces.push({
                name: kind[1],
                x: these.map(function (s) { return s.spin; }),
                y: these.map(function (s) { return s.balance; }),
                mode: 'markers',
                marker: {color: kind[2], symbol: kind[3], size: 8},
                hovertemplate: 'spin %{x}: %{y:.2f}<extra>' + kind[1] + '</extra>',
            });
        });
        const colours = {};
        KINDS.forEach(function (kind) { colours[kind[0]] = kind[2]; });
        traces.push({
            name: 'stake',
            type: 'bar',
            x: spins.map(function (s) { return s.spin; }),
            y: spins.map(function (s) { return s.stake; }),
            marker: {color: spins.map(function (s) { return colours[kindOf(s)]; })},
            yaxis: 'y2',
            showlegend: false,
            hovertemplate: 'spin %{x}: stake %{y:.2f}<extra></extra>',
        });
        return traces;
    }

    function chartLayout() {
        const event = run.event;
        function level(y, colour, dash) {
            return {type: 'line', xref: 'paper', x0: 0, x1: 1, yref: 'y', y0: y, y1: y,
                    line: {color: colour, width: 1.5, dash: dash}};
        }
        function named(y, colour, text) {
            return {xref: 'paper', x: 1, xanchor: 'right', yref: 'y', y: y, yanchor: 'bottom',
                    text: text, showarrow: false, font: {color: colour, size: 11}};
        }
        return {
            margin: {l: 50, r: 10, t: 10, b: 36},
            grid: {rows: 2, columns: 1, roworder: 'top to bottom'},
            xaxis: {title: {text: 'spin'}, rangemode: 'tozero', anchor: 'y2'},
            yaxis: {title: {text: 'balance'}, domain: [0.32, 1]},
            yaxis2: {title: {text: 'stake'}, domain: [0, 0.24], rangemode: 'tozero'},
            shapes: [
                level(event.goal_line, '#2e7d32', 'dash'),
                level(event.loss_floor, '#c62828', 'dash'),
                level(event.request.balance, '#9e9e9e', 'dot'),
            ],
            // The two bounds are named on the lines themselves, at the right, clear of the legend.
            annotations: [
                named(event.goal_line, '#2e7d32', 'goal line ' + money(event.goal_line)),
                named(event.loss_floor, '#c62828', 'loss floor ' + money(event.loss_floor)),
            ],
            legend: {orientation: 'h', y: 1.08},
            uirevision: 'run',
        };
    }

    function draw() {
        run.frame = null;
        const drawn = run.pending;
        run.pending = [];
        const chart = document.getElementById('run_chart');
        Plotly.react(chart, chartData(), chartLayout(), {displayModeBar: false, responsive: true});
        if (drawn.length) {
            // Once a frame: reading the log's height makes the browser lay the page out.
            const log = document.querySelector('#run_panel .log');
            log.scrollTop = log.scrollHeight;
        }
        const now = Date.now();
        drawn.forEach(function (spin) {
            state.delays.push(now - 1000 * spin.booked_at);
        });
        if (drawn.length) {
            run.firstBooked = run.firstBooked || 1000 * run.spins[0].booked_at;
            state.runs[state.runs.length - 1] = {spins: run.spins.length,
                                                 ms: now - run.firstBooked};
        }
        state.drawnSpins = run.spins.length;
        chart.dataset.spins = String(run.spins.length);
    }

    function scheduleDraw() {
        if (run.frame === null) {
            run.frame = window.requestAnimationFrame(draw);
        }
    }

    function logSpin(spin) {
        const row = document.querySelector('#spin_log tbody').insertRow();
        row.dataset.spin = String(spin.spin);
        spinCells(row, spin);
    }

    function spinCells(row, spin) {
        const stake = spin.stake ? money(spin.stake) + ' on ' + spin.colour : 'no stake';
        [String(spin.spin), spin.result + ' ' + spin.result_colour, String(spin.red),
         String(spin.black), stake, signed(spin.net), money(spin.balance)]
            .forEach(function (text) { row.insertCell().textContent = text; });
        if (spin.result_colour === 'red') {
            row.cells[1].className = 'red';
        }
    }

    function line(text) {
        const item = document.createElement('li');
        item.textContent = text;
        document.getElementById('run_lines').appendChild(item);
    }

    const handlers = {
        run: function (event) {
            state.playing = true;
            updateButtons();
            newRun(event);
        },
        started: function (event) {
            if (!run) {
                return;
            }
            run.id = event.run;
            document.getElementById('run_state').textContent =
                'Run ' + event.run + ' playing at ' + state.table.table + ': base unit ' +
                run.event.request.base_unit + ', balance ' + money(run.event.request.balance) +
                ', goal line ' + money(run.event.goal_line) + ', loss floor ' +
                money(run.event.loss_floor) + ' (' + run.event.speed_text + ')';
            document.getElementById('run_state').dataset.run = String(event.run);
        },
        line: function (event) {
            line(event.text);
        },
        records: function () {
            loadRuns();
        },
        spin: function (event) {
            if (!run) {
                return;
            }
            state.arrivals.push(Date.now() - 1000 * event.booked_at);
            run.spins.push(event);
            run.pending.push(event);
            logSpin(event);
            scheduleDraw();
        },
        closed: function (event) {
            const stopLine = document.getElementById('run_stop');
            stopLine.hidden = false;
            stopLine.dataset.outcome = event.outcome;
            stopLine.dataset.stopReason = event.stop_reason || '';
            stopLine.dataset.finalBalance = String(event.final_balance);
            stopLine.dataset.spins = String(event.spins);
            stopLine.textContent = event.outcome + ': ' + event.stop + '. ' +
                event.summary.join(' ');
        },
        ended: function (event) {
            state.playing = false;
            updateButtons();
            const runState = document.getElementById('run_state');
            runState.dataset.status = event.status;
            if (event.status !== 'closed') {
                const stopLine = document.getElementById('run_stop');
                stopLine.hidden = false;
                stopLine.dataset.outcome = '';
                stopLine.dataset.stopReason = event.status;
                stopLine.textContent = {
                    interrupted: 'Stopped: the run ends as interrupted, with the spins ' +
                        'booked so far and its balance then.',
                    cancelled: 'Stopped before the run began: nothing was played or recorded.',
                }[event.status] || 'The run failed: ' + event.failure;
            }
            // What the host could not keep of the run (its record above all), and where
            // the record is: said beside how the run went, never hidden by it.
            const trouble = document.getElementById('run_failure');
            const lost = event.failure && event.failure !== 'interrupted' &&
                event.status !== 'failed';
            trouble.hidden = !lost;
            trouble.textContent = lost ? 'Not everything of this run was kept: ' +
                event.failure.replace(/^interrupted; /, '') : '';
            runState.textContent = (run && run.id ? 'Run ' + run.id : 'The run') + ' ' +
                {closed: 'closed', interrupted: 'was stopped', failed: 'failed',
                 cancelled: 'was stopped before it began'}[event.status] +
                (lost ? ', but its record is not all where it belongs.' : '.');
            if (run) {
                draw();
            }
            loadRuns();
        },
    };

    function follow() {
        let events = null;
        function open() {
            events = new EventSource(withToken('/api/events'));
            events.onmessage = function (message) {
                const event = JSON.parse(message.data);
                const handler = handlers[event.type];
                if (handler) {
                    handler(event);
                }
            };
        }
        // A browser keeps a few connections per server; a page left for another (or kept
        // in the back-forward cache) gives its stream's connection back at once.
        window.addEventListener('pagehide', function () {
            events.close();
        });
        window.addEventListener('pageshow', function (event) {
            if (event.persisted) {
                open();
            }
        });
        open();
    }

    // Start and Stop.

    form.addEventListener('submit', function (event) {
        event.preventDefault();
        startMessage.textContent = '';
        if (!playable()) {
            startMessage.textContent = strategy.value + ' cannot be started at this table.';
            return;
        }
        // An amount the server would read otherwise than the plan's checks is refused here.
        const unreadable = ['balance', 'goal', 'max_loss'].filter(function (id) {
            return !AMOUNT.test(form[id].value);
        });
        unreadable.forEach(function (id) {
            serverMessages[id] = JSON.stringify(form[id].value) + ' is not a number: write ' +
                'digits with at most one point, such as 1000, 12.5 or 1e3';
        });
        if (unreadable.length) {
            showMessages();
            startMessage.textContent = 'Correct the marked fields first.';
            return;
        }
        // The plan's own checks decide: an invalid field shows its message and no run starts.
        if (!form.reportValidity()) {
            showMessages();
            startMessage.textContent = 'Correct the marked fields first.';
            return;
        }
        const body = {strategy: strategy.value, base_unit: unitSelect.value,
                      balance: form.balance.value, goal: form.goal.value,
                      max_loss: form.max_loss.value, speed: speedSelect.value};
        startButton.disabled = true;
        api('/api/runs', {method: 'POST', headers: {'Content-Type': 'application/json'},
                          body: JSON.stringify(body)}).then(function (answer) {
            if (!answer.ok) {
                startMessage.textContent = answer.body.error;
                const field = serverField[answer.body.field];
                if (field) {
                    serverMessages[field] = answer.body.error;
                    showMessages();
                }
            }
            updateButtons();
        });
    });

    stopButton.addEventListener('click', function () {
        api('/api/stop', {method: 'POST', headers: {'Content-Type': 'application/json'},
                          body: '{}'}).then(function (answer) {
            if (!answer.ok) {
                startMessage.textContent = answer.body.error;
            }
        });
    });

    // The runs panel.

    // Why the records could not be shown, or nothing once they could: a database that
    // another program holds locked keeps them busy for a while.
    function recordsRead(answer) {
        const notice = document.getElementById('runs_notice');
        notice.hidden = answer.ok;
        notice.textContent = answer.ok ? '' : 'The runs could not be read: ' + answer.body.error;
        return answer.ok;
    }

    function loadRuns() {
        api('/api/runs').then(function (answer) {
            if (!recordsRead(answer)) {
                return;
            }
            const body = document.querySelector('#runs tbody');
            body.textContent = '';
            answer.body.runs.forEach(function (r) {
                const row = body.insertRow();
                row.dataset.run = String(r.id);
                [r.id, r.started_at, r.base_unit, money(r.initial_balance), money(r.goal),
                 money(r.max_loss), r.outcome || (r.failure || r.note ? 'not closed' : ''),
                 r.stop_reason || r.failure || r.note || '',
                 r.final_balance === null ? '' : money(r.final_balance), r.spins]
                    .forEach(function (value) { row.insertCell().textContent = String(value); });
                row.addEventListener('click', function () { openRun(r.id); });
            });
        });
    }

    function openRun(id) {
        api('/api/runs/' + id).then(function (answer) {
            if (!recordsRead(answer)) {
                return;
            }
            const details = document.getElementById('run_details');
            details.hidden = false;
            details.dataset.run = String(id);
            document.getElementById('run_details_title').textContent = 'Run ' + id;
            const chart = document.getElementById('run_details_chart');
            const report = document.getElementById('run_details_report');
            chart.hidden = !answer.body.chart;
            chart.href = withToken('/api/runs/' + id + '/chart');
            report.hidden = !answer.body.report;
            report.href = withToken('/api/runs/' + id + '/report');
            const body = document.querySelector('#run_details_spins tbody');
            body.textContent = '';
            answer.body.spins.forEach(function (spin) {
                spinCells(body.insertRow(), spin);
            });
        });
    }

    // Start-up: the table, its units and speeds, then the odds, the records and the stream.

    form.addEventListener('input', function (event) {
        delete serverMessages[event.target.id];
        showMessages();
        scheduleOdds();
    });
    form.addEventListener('change', function (event) {
        if (event.target === strategy) {
            showPlan();
        }
        delete serverMessages[event.target.id];
        showMessages();
        scheduleOdds();
    });

    api('/api/table').then(function (answer) {
        if (!answer.ok) {
            document.getElementById('table_name').textContent =
                'The server refused the page: ' + answer.body.error;
            return;
        }
        const table = answer.body;
        state.table = table;
        document.getElementById('table_name').textContent =
            table.casino + ', ' + table.table + ': ' + table.currency + ', maximum stake ' +
            money(table.table_max) + ', La Partage ' + (table.la_partage ? 'on' : 'off');
        table.base_units.forEach(function (unit) {
            unitSelect.add(new Option(String(unit), String(unit), unit === 1, unit === 1));
        });
        table.speeds.forEach(function (speed) {
            speedSelect.add(new Option(speed.label, speed.value, speed.default, speed.default));
        });
        state.ready = true;
        state.readyAt = performance.now();
        document.body.dataset.ready = '1';
        showPlan();
        loadRuns();
        follow();
    });
}());
