// The page's side of the simulated table: it asks the local server for the table, the
// odds of the values typed and the records, starts and stops runs, and draws the run in
// progress from the server's event stream as each spin is booked.
//
// Every request but the page's own files carries the token of the URL the server
// printed; the event stream and the links to a run's files carry it in their query,
// since a browser sends no header of its own with them.
//
// The chart library is loaded once the page is usable: its size would otherwise hold
// the whole page back. A chart asked for before it arrives is drawn when it does, and
// the document gets a `chartsready` event then, for any other script that draws.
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
    const CHART_LIBRARY = 'plotly.min.js';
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

    // An amount as the fields show it: no trailing zeros, at most four decimals.
    function plain(value) {
        return String(Number(Number(value).toFixed(4)));
    }

    function localTime(stamp) {
        const date = new Date(stamp);
        return isNaN(date.getTime()) ? String(stamp || '') : date.toLocaleString();
    }

    // The charts, drawn by the chart library once it has loaded; until then the last
    // figure asked of each chart waits. The first drawing of each is marked for the
    // benchmark (`odds-chart-drawn`, `run-chart-drawn`).
    const waitingCharts = {};
    const drawnCharts = {};

    function plot(element, data, layout) {
        if (window.Plotly) {
            Plotly.react(element, data, layout, {displayModeBar: false, responsive: true})
                .then(function () {
                    if (!drawnCharts[element.id]) {
                        drawnCharts[element.id] = true;
                        performance.mark(element.id.replace('_', '-') + '-drawn');
                    }
                });
        } else {
            waitingCharts[element.id] = [element, data, layout];
        }
    }

    function loadCharts() {
        const script = document.createElement('script');
        script.src = CHART_LIBRARY;
        script.addEventListener('load', function () {
            Object.keys(waitingCharts).forEach(function (id) {
                const chart = waitingCharts[id];
                delete waitingCharts[id];
                plot(chart[0], chart[1], chart[2]);
            });
            document.dispatchEvent(new Event('chartsready'));
        });
        document.body.appendChild(script);
    }

    function setFigure(element, text, value) {
        element.textContent = text;
        element.dataset.value = value === null || value === undefined ? '' : String(value);
    }

    // The fields' own messages (the plan's checks and the server's answers), shown beside
    // them; a field the server refused keeps that message until it changes.
    const serverMessages = {};

    // The host's check ties the base unit and the profit goal to the loss limit; its
    // refusal is said in the words of the fields' labels, with the value it asks for.
    const CHECKED_SHARES = {option_menu_base_unit: ['The base unit', 0.01],
                            goal: ['The profit goal', 0.2]};

    function checkMessage(id, element) {
        const share = CHECKED_SHARES[id];
        if (!share || !element.validity.customError) {
            return element.validationMessage;
        }
        const limit = parseFloat(form.max_loss.value);
        return share[0] + ' must be ' + (100 * share[1]) + '% of the loss limit: ' +
            plain(limit * share[1]) + ' for a loss limit of ' + plain(limit) + '.';
    }

    function showMessages() {
        fields.forEach(function (id) {
            const element = document.getElementById(id);
            const text = checkMessage(id, element) || serverMessages[id] || '';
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

    function hideOdds() {
        document.getElementById('odds_figures').hidden = true;
        document.getElementById('odds_chart').hidden = true;
    }

    function askOdds() {
        const oddsState = document.getElementById('odds_state');
        if (strategy.value !== 'Quintara') {
            oddsState.textContent = 'Choose Quintara to see its odds.';
            hideOdds();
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
                hideOdds();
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
        setFigure(document.getElementById('odds_spins'), odds.expected_spins.toFixed(4),
                  odds.expected_spins);
        const bestElement = document.getElementById('odds_best_unit');
        if (best.exact_best) {
            setFigure(bestElement, best.exact_best.unit + ' at ' +
                      percent(best.exact_best.probability), best.exact_best.unit);
        } else {
            setFigure(bestElement, 'none: ' + best.no_exact_best, null);
        }
        const reasons = document.querySelector('#odds_end_reasons tbody');
        reasons.textContent = '';
        state.table.end_reasons.forEach(function (reason) {
            const row = reasons.insertRow();
            row.dataset.reason = reason[0];
            row.insertCell().textContent = reason[1];
            const cell = row.insertCell();
            setFigure(cell, percent(odds.end_reasons[reason[0]]), odds.end_reasons[reason[0]]);
        });
        document.getElementById('odds_figures').hidden = false;
        const chart = document.getElementById('odds_chart');
        chart.hidden = false;
        plot(chart, oddsChartData(odds), {
            margin: {l: 52, r: 8, t: 8, b: 8},
            xaxis: {title: {text: 'final balance'}, automargin: true},
            yaxis: {title: {text: 'probability (%)'}, rangemode: 'tozero', automargin: true},
            barmode: 'overlay',
            showlegend: true,
            // Above the plot, clear of the axis and its title however many lines it takes.
            legend: {orientation: 'h', x: 0, y: 1.02, yanchor: 'bottom'},
            font: {size: 12},
        });
    }

    // The distribution of the final balance: the bars that reach the goal apart from
    // the others, and the goal line drawn across them.
    function oddsChartData(odds) {
        const rows = odds.distribution;
        function bars(reaches, name, colour) {
            const these = rows.filter(function (row) { return row.reaches_goal === reaches; });
            return {
                type: 'bar', name: name,
                x: these.map(function (row) { return row.balance; }),
                y: these.map(function (row) { return 100 * row.probability; }),
                marker: {color: colour},
                hovertemplate: 'balance %{x:.2f}: %{y:.4f} %<extra></extra>',
            };
        }
        const highest = Math.max.apply(null, rows.map(function (row) {
            return 100 * row.probability;
        }).concat([0]));
        return [
            bars(true, 'reaches the goal', '#2e7d32'),
            bars(false, 'below the goal line', '#c62828'),
            {
                type: 'scatter', mode: 'lines', name: 'goal line ' + money(odds.goal_line),
                x: [odds.goal_line, odds.goal_line], y: [0, highest],
                line: {color: '#1b5e20', width: 2, dash: 'dash'}, hoverinfo: 'skip',
            },
        ];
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
        stopLine.querySelector('ul').textContent = '';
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
        const event = run.event;
        const last = Math.max(1, spins.length);
        // The run's bounds and its opening balance, each a line of the legend with its value.
        function level(y, name, colour, dash) {
            return {name: name + ' ' + money(y), x: [0, last], y: [y, y], mode: 'lines',
                    line: {color: colour, width: 1.5, dash: dash}, hoverinfo: 'skip'};
        }
        const traces = [
            level(event.goal_line, 'goal line', '#2e7d32', 'dash'),
            level(event.loss_floor, 'loss floor', '#c62828', 'dash'),
            level(event.request.balance, 'opening balance', '#9e9e9e', 'dot'),
            {
                name: 'balance',
                x: [0].concat(spins.map(function (s) { return s.spin; })),
                y: [event.request.balance].concat(spins.map(function (s) { return s.balance; })),
                mode: 'lines',
                line: {color: '#1f77b4', width: 2},
                hovertemplate: 'spin %{x}: %{y:.2f}<extra></extra>',
            },
        ];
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
        return {
            margin: {l: 52, r: 10, t: 10, b: 10},
            grid: {rows: 2, columns: 1, roworder: 'top to bottom'},
            xaxis: {title: {text: 'spin'}, rangemode: 'tozero', anchor: 'y2', automargin: true},
            yaxis: {title: {text: 'balance'}, domain: [0.34, 1], automargin: true},
            yaxis2: {title: {text: 'stake'}, domain: [0, 0.24], rangemode: 'tozero',
                     automargin: true},
            // Above the chart, clear of its lines and of the spin axis however it wraps.
            legend: {orientation: 'h', x: 0, y: 1.02, yanchor: 'bottom'},
            font: {size: 12},
            uirevision: 'run',
        };
    }

    function draw() {
        run.frame = null;
        const drawn = run.pending;
        run.pending = [];
        const chart = document.getElementById('run_chart');
        plot(chart, chartData(), chartLayout());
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

    // The close of a run: how it went and why it stopped, then one line per figure.
    function showStop(lines) {
        const stopLine = document.getElementById('run_stop');
        const list = stopLine.querySelector('ul');
        list.textContent = '';
        lines.forEach(function (text) {
            const item = document.createElement('li');
            item.textContent = text;
            list.appendChild(item);
        });
        stopLine.hidden = false;
    }

    // What a page that opens during a run shows of it: the values it plays in the form,
    // as the player who started it typed them.
    function restoreValues(event) {
        const request = event.request;
        if (strategy.value !== request.strategy) {
            strategy.value = request.strategy;
            strategy.dispatchEvent(new Event('change', {bubbles: true}));
        }
        unitSelect.value = String(request.base_unit);
        form.balance.value = plain(request.balance);
        form.goal.value = plain(request.goal);
        form.max_loss.value = plain(request.max_loss);
        if (event.speed !== undefined) {
            speedSelect.value = String(event.speed);
        }
        // The host's checks and the odds follow the fields' input.
        form.max_loss.dispatchEvent(new Event('input', {bubbles: true}));
    }

    // The run in progress in the runs panel, as its events tell it: the records hold it
    // only once it has closed.
    function showLiveRow() {
        if (!run || !run.id || !state.playing) {
            return;
        }
        const body = document.querySelector('#runs tbody');
        let row = body.querySelector('tr[data-run="' + run.id + '"]');
        const request = run.event.request;
        const last = run.spins.length ? run.spins[run.spins.length - 1].balance : request.balance;
        const cells = [run.id, localTime(run.startedAt), request.base_unit, money(request.balance),
                       money(request.goal), money(request.max_loss), 'playing', '', money(last),
                       run.spins.length];
        if (!row) {
            row = body.insertRow(0);
            row.dataset.run = String(run.id);
            cells.forEach(function () { row.insertCell(); });
        }
        row.className = 'playing';
        cells.forEach(function (value, index) {
            row.cells[index].textContent = String(value);
        });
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
            restoreValues(event);
            newRun(event);
        },
        started: function (event) {
            if (!run) {
                return;
            }
            run.id = event.run;
            run.startedAt = event.started_at || new Date().toISOString();
            showLiveRow();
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
            showLiveRow();
            scheduleDraw();
        },
        closed: function (event) {
            const stopLine = document.getElementById('run_stop');
            stopLine.hidden = false;
            stopLine.dataset.outcome = event.outcome;
            stopLine.dataset.stopReason = event.stop_reason || '';
            stopLine.dataset.finalBalance = String(event.final_balance);
            stopLine.dataset.spins = String(event.spins);
            showStop([event.outcome + ': ' + event.stop + '.'].concat(event.summary));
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
                showStop([{
                    interrupted: 'Stopped: the run ends as interrupted, with the spins ' +
                        'booked so far and its balance then.',
                    cancelled: 'Stopped before the run began: nothing was played or recorded.',
                }[event.status] || 'The run failed: ' + event.failure]);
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
            const reasons = {};
            state.table.end_reasons.forEach(function (reason) { reasons[reason[0]] = reason[1]; });
            answer.body.runs.forEach(function (r) {
                const row = body.insertRow();
                row.dataset.run = String(r.id);
                [r.id, localTime(r.started_at), r.base_unit, money(r.initial_balance),
                 money(r.goal), money(r.max_loss),
                 r.outcome || (r.failure || r.note ? 'not closed' : ''),
                 reasons[r.stop_reason] || r.stop_reason || r.failure || r.note || '',
                 r.final_balance === null ? '' : money(r.final_balance), r.spins]
                    .forEach(function (value) { row.insertCell().textContent = String(value); });
                row.addEventListener('click', function () { openRun(r.id); });
            });
            showLiveRow();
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
        const defaults = table.defaults;
        table.base_units.forEach(function (unit) {
            const chosen = unit === defaults.base_unit;
            unitSelect.add(new Option(String(unit), String(unit), chosen, chosen));
        });
        table.speeds.forEach(function (speed) {
            speedSelect.add(new Option(speed.label, speed.value, speed.default, speed.default));
        });
        form.balance.value = plain(defaults.balance);
        form.goal.value = plain(defaults.goal);
        form.max_loss.value = plain(defaults.max_loss);
        state.ready = true;
        // The page opens on the first plan the table plays, as a player choosing it would,
        // so the host's checks of that plan hold at once.
        if (table.plans.length && !playable()) {
            strategy.value = table.plans[0];
            strategy.dispatchEvent(new Event('change', {bubbles: true}));
        } else {
            showPlan();
        }
        state.readyAt = performance.now();
        document.body.dataset.ready = '1';
        // The panels in files of their own (compare.js) start from the table too.
        document.dispatchEvent(new CustomEvent('quintara-table', {detail: table}));
        loadRuns();
        follow();
        loadCharts();
    });
}());
